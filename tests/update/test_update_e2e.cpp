// The update end to end: the worker through the POSIX port layer and a real
// pseudo-terminal to the simulator program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "support/sim_launcher.h"
#include "support/update_cases.h"
#include "support/update_run.h"

namespace vortel::test {
namespace {

using namespace std::chrono_literals;

// The simulator built with the tests, for that device and those faults.
class TLogger : public TSimLauncher {
 public:
  using TSimLauncher::TSimLauncher;
  const std::string& Port() { return SlavePath(); }
};

class UpdateE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetUpdateSettings();
    FDump = std::filesystem::temp_directory_path() /
            ("vortel-e2e-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".hex");
    std::filesystem::create_directories(FDump.parent_path());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove(FDump, ec);
    ResetUpdateSettings();
  }

  std::filesystem::path FDump;
};

struct TFull {
  std::uint16_t loggerClass, platform, print;
  std::int32_t source;
};
void PrintTo(const TFull& full, std::ostream* os) {
  *os << "class " << full.loggerClass << ", image " << full.source;
}

class FullUpdateE2ETest : public UpdateE2ETest, public ::testing::WithParamInterface<TFull> {};

// A complete update with the real waits; afterwards the simulated flash
// holds the image byte for byte.
TEST_P(FullUpdateE2ETest, FlashEqualsTheImage) {
  const TFull& c = GetParam();
  TLogger logger(Device(c.loggerClass, c.platform, c.print), {}, {"--dump", FDump.string()});
  ASSERT_FALSE(logger.Port().empty()) << "simulator did not start";

  const auto run = RunUpdateOn(logger.Port(), true);
  EXPECT_EQ(run.Final(), (TNote{cMSG_DONE, 0}));
  EXPECT_EQ(SelectedFirmware.load(), c.source);
  EXPECT_EQ(run.Progress().back(), 98);
  EXPECT_EQ(logger.Stop(), 0) << logger.Err(std::chrono::milliseconds(0));
  EXPECT_EQ(logger.Dump(), AsHexFile(ImageLines(c.source)));
}

// One full update with the real waits over a pseudo-terminal; every class
// and image combination runs in-process (test_sd_comm_thread), which shares
// all of this but the port and the time.
INSTANTIATE_TEST_SUITE_P(E2E, FullUpdateE2ETest, ::testing::Values(TFull{26117, 11, 17, 2}),
                         [](const ::testing::TestParamInfo<TFull>& param) {
                           return "Class" + std::to_string(param.param.loggerClass) + "Image" +
                                  std::to_string(param.param.source);
                         });

class EndingE2ETest : public UpdateE2ETest, public ::testing::WithParamInterface<TEnding> {};

TEST_P(EndingE2ETest, PostsTheSequence) {
  TLogger logger(GetParam().device, GetParam().faults);
  ASSERT_FALSE(logger.Port().empty()) << "simulator did not start";
  EXPECT_EQ(RunUpdateOn(logger.Port()).Notes(), GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P(E2E, EndingE2ETest, ::testing::ValuesIn(EndingCases()), EndingName);

// A run that the host ends early, on a logger of class 26113 with the
// controller of image 1: Cancel, "Read info only", or a firmware file that
// cannot be sent, refused before the image is announced.
struct THostEnding {
  const char* name;
  bool bCancelAtEntryPause;
  bool bReadInfoOnly;
  std::vector<std::string> fileLines;  // none: the built-in images
  std::vector<TNote> notes;
};
void PrintTo(const THostEnding& c, std::ostream* os) { *os << c.name; }

std::vector<THostEnding> HostEndings() {
  const std::vector<TNote> identity = Identity(26113, 3, 3);
  return {
      {"CancelAtTheEntryPause",
       true,
       false,
       {},
       {{cMSG_CLASS, 26113}, {cMSG_VERSION, cLOGGER_VERSION}, {cMSG_RESULT, cEX_CANCELLED}}},
      {"ReadInfoOnly",
       false,
       true,
       {},
       identity + std::vector<TNote>{{cMSG_CHECK_IMAGE, 1}, {cMSG_RESULT, cEX_INFO_ONLY}}},
      {"FileWithoutEndRecord",
       false,
       false,
       {DataLine(0x1000, 1), ":00000001ff"},
       identity + std::vector<TNote>{{cMSG_CHECK_IMAGE, 0}, {cMSG_RESULT, cEX_LAST_LINE}}},
      {"FileWithLowerCaseLine",
       false,
       false,
       {DataLine(0x1000, 1), ":0400000001020304f2", ":00000001FF"},
       identity +
           std::vector<TNote>{{cMSG_CHECK_IMAGE, 0}, {cMSG_LINE_CONVERSION, 1}, {cMSG_RESULT, cEX_CONVERSION}}},
  };
}

class HostEndingE2ETest : public UpdateE2ETest, public ::testing::WithParamInterface<THostEnding> {};

TEST_P(HostEndingE2ETest, PostsTheSequence) {
  const THostEnding& c = GetParam();
  TLogger logger(Device(26113, 3, 3));
  ASSERT_FALSE(logger.Port().empty()) << "simulator did not start";
  ReadInfoOnly = c.bReadInfoOnly;
  if (!c.fileLines.empty()) {
    FileHeader = TBl3FileHeader{26122, 9, 1, 3, 3, "", 2, 0};
    FileLines = c.fileLines;
    SelectedFirmware = cFW_FILE;
  }
  const auto run = RunUpdateOn(logger.Port(), false, [&c](std::chrono::milliseconds d) {
    if (c.bCancelAtEntryPause && d == cENTRY_PAUSE) CancelRequested = true;
  });
  EXPECT_EQ(run.Notes(), c.notes);
}

INSTANTIATE_TEST_SUITE_P(E2E, HostEndingE2ETest, ::testing::ValuesIn(HostEndings()),
                         [](const ::testing::TestParamInfo<THostEnding>& param) { return param.param.name; });

// Pauses are real here, as the timing is the point; should the run get
// past the access check, Cancel at the entry pause ends it rather than a
// whole update at 9600 baud.
TEST_F(UpdateE2ETest, LateReplyAtNineSixHundredBaudHidesNoAccessCheck) {
  TLogger logger(Device(26117, 11, 17), LateIdentityReply(), LateReplyOptions());
  ASSERT_FALSE(logger.Port().empty());
  EXPECT_EQ(RunUntilEntryPause(logger.Port()).Notes(), LateIdentityReplyNotes());
}

// Pulling the plug: the simulator ends in the middle of a run, which the
// worker sees as a failed port call, not as a silent logger, and tells the
// window, just before, that the device has gone.
TEST_F(UpdateE2ETest, UnpluggedDuringARun) {
  auto logger = std::make_unique<TLogger>(Device(26113, 3, 3));
  ASSERT_FALSE(logger->Port().empty());
  ExpectUnplugEndsAsGone(logger->Port(), [&] { logger->Stop(); });
}

}  // namespace
}  // namespace vortel::test
