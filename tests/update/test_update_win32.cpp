// The update end to end on Windows: the worker through the real Win32 port
// layer (CreateFileW on \\.\COM34 and above, the line setting, time-outs,
// purge, error clearing, DTR, reads and writes) to the simulator program,
// which the Linux side serves on a pseudo-terminal under Wine. Each run
// must end as the same run ends over the POSIX layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "support/update_cases.h"
#include "support/update_run.h"
#include "support/wine_logger.h"
#include "update/uSDCommThread.h"

namespace vortel::test {
namespace {

using namespace std::chrono_literals;

class Win32Update : public ::testing::Test {
 protected:
  void SetUp() override { ResetUpdateSettings(); }
  void TearDown() override { ResetUpdateSettings(); }

  // A whole update with the real waits; afterwards the simulated flash
  // holds the image byte for byte.
  static void ExpectWholeUpdate(const sim::TDeviceIdentity& device, std::int32_t source,
                                const sim::TFaults& faults = {}, const std::vector<std::string>& extra = {}) {
    TWineLogger logger(device, faults, extra);
    ASSERT_FALSE(logger.Port().empty()) << logger.Error();
    ASSERT_GE(logger.Port().size(), 5u) << "a COM port above 9, opened through \\\\.\\";

    const auto run = RunUpdateOn(logger.Port(), true);
    EXPECT_EQ(run.Final(), (TNote{cMSG_DONE, 0}));
    EXPECT_EQ(SelectedFirmware.load(), source);
    EXPECT_FALSE(run.Progress().empty());
    EXPECT_EQ(logger.Stop(), 0) << logger.Error();
    EXPECT_EQ(logger.Dump(), AsHexFile(ImageLines(source)));
  }
};

TEST_F(Win32Update, Image208OverComPortFlashEqualsTheImage) { ExpectWholeUpdate(Device(26113, 11, 17), 2); }

// Paced as a line at 9600 baud, every reply is still on its way when its
// read starts, and a read must wait for all 8 bytes. A firmware file of
// eight lines keeps this to seconds (all of image 2.08 takes over two
// minutes at this rate).
TEST_F(Win32Update, FileAtNineSixHundredBaudFlashEqualsTheFile) {
  FileHeader = TBl3FileHeader{26122, 2, 9, 11, 17, "", 2, 1};
  for (std::uint8_t i = 0; i < 8; ++i)
    FileLines.push_back(DataLine(static_cast<std::uint16_t>(0x40 * i), static_cast<std::uint8_t>(0xA0 + i)));
  FileLines.push_back(":00000001FF");
  SelectedFirmware = cFW_FILE;
  ExpectWholeUpdate(Device(26113, 11, 17), cFW_FILE, {}, {"--baud", "9600"});
}

TEST_F(Win32Update, Image104ThroughClass26117FlashEqualsTheImage) { ExpectWholeUpdate(Device(26117, 3, 3), 1); }

// Lost and spoiled replies cost silent retries over the real port; the
// flash ends up right all the same.
TEST_F(Win32Update, DroppedRepliesAndSpoiledCrcAreRetried) {
  sim::TFaults faults;
  faults.dropEvery = 1000;
  faults.corruptCrcAt = 300;
  ExpectWholeUpdate(Device(26113, 11, 17), 2, faults);
}

// The runs that end early end as over the POSIX layer: the same
// notifications, the same final one.
class Win32UpdateEnding : public Win32Update, public ::testing::WithParamInterface<TEnding> {};

TEST_P(Win32UpdateEnding, PostsTheSameSequenceAsOnLinux) {
  TWineLogger logger(GetParam().device, GetParam().faults);
  ASSERT_FALSE(logger.Port().empty()) << logger.Error();
  EXPECT_EQ(RunUpdateOn(logger.Port()).Notes(), GetParam().notes);
}

// The endings that decide whether a reply is trusted: a logger that falls
// silent (the run is repeated) and one that sets its error flag.
std::vector<TEnding> TrustEndings() {
  std::vector<TEnding> cases;
  for (const auto& ending : EndingCases()) {
    const std::string name = ending.name;
    if (name == "LoggerStopsAnswering" || name == "LoggerErrorFlag") cases.push_back(ending);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Wine, Win32UpdateEnding, ::testing::ValuesIn(TrustEndings()), EndingName);

TEST_F(Win32Update, CancelDuringARunEndsAtTheNextFrame) {
  TWineLogger logger(Device(26113, 3, 3));
  ASSERT_FALSE(logger.Port().empty()) << logger.Error();
  const auto run = RunUpdateOn(logger.Port(), false, [](std::chrono::milliseconds d) {
    if (d == cENTRY_PAUSE) CancelRequested = true;
  });
  EXPECT_EQ(run.Notes(),
            (std::vector<TNote>{{cMSG_CLASS, 26113}, {cMSG_VERSION, cLOGGER_VERSION}, {cMSG_RESULT, cEX_CANCELLED}}));
}

// A reply 400 ms late at 9600 baud is not taken for the next frame's.
TEST_F(Win32Update, LateReplyAtNineSixHundredBaudHidesNoAccessCheck) {
  TWineLogger logger(Device(26117, 11, 17), LateIdentityReply(), LateReplyOptions());
  ASSERT_FALSE(logger.Port().empty()) << logger.Error();
  EXPECT_EQ(RunUntilEntryPause(logger.Port()).Notes(), LateIdentityReplyNotes());
}

// The logger goes away in the middle of a run (the simulator ends, its
// terminal hangs up): the run ends at once with the reason "gone", not as
// a silent logger, and does not hang.
TEST_F(Win32Update, LoggerGoneMidRunEndsAsGone) {
  TWineLogger logger(Device(26113, 3, 3));
  ASSERT_FALSE(logger.Port().empty()) << logger.Error();
  ExpectUnplugEndsAsGone(logger.Port(), [&] { logger.Stop(); });
}

}  // namespace
}  // namespace vortel::test
