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

TEST_F(UpdateE2ETest, CancelReadInfoOnlyAndBadImages) {
  TLogger logger(Device(26113, 3, 3));
  ASSERT_FALSE(logger.Port().empty());
  const std::vector<TNote> logger13 = {{cMSG_CLASS, 26113}, {cMSG_VERSION, cLOGGER_VERSION}};

  // Cancel pressed during the entry pause ends the run at the next frame.
  auto run = RunUpdateOn(logger.Port(), false, [](std::chrono::milliseconds d) {
    if (d == 2000ms) CancelRequested = true;
  });
  EXPECT_EQ(run.Notes(), (logger13 + std::vector<TNote>{{cMSG_RESULT, cEX_CANCELLED}}));
  CancelRequested = false;

  ReadInfoOnly = true;
  run = RunUpdateOn(logger.Port());
  EXPECT_EQ(run.Notes(), (Identity(26113, 3, 3) +
                          std::vector<TNote>{{cMSG_CHECK_IMAGE, 1}, {cMSG_RESULT, cEX_INFO_ONLY}}));
  ReadInfoOnly = false;

  // A file whose last line is not the end-of-file record, then one with a
  // line in lower case, refused before the image is announced.
  FileHeader = TBl3FileHeader{26122, 9, 1, 3, 3, "", 2, 0};
  FileLines = {DataLine(0x1000, 1), ":00000001ff"};
  SelectedFirmware = cFW_FILE;
  run = RunUpdateOn(logger.Port());
  EXPECT_EQ(run.Notes(), (Identity(26113, 3, 3) +
                          std::vector<TNote>{{cMSG_CHECK_IMAGE, 0}, {cMSG_RESULT, cEX_LAST_LINE}}));

  FileLines = {DataLine(0x1000, 1), ":0400000001020304f2", ":00000001FF"};
  SelectedFirmware = cFW_FILE;
  run = RunUpdateOn(logger.Port());
  EXPECT_EQ(run.Notes(), (Identity(26113, 3, 3) + std::vector<TNote>{{cMSG_CHECK_IMAGE, 0},
                                                                     {cMSG_LINE_CONVERSION, 1},
                                                                     {cMSG_RESULT, cEX_CONVERSION}}));
}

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
