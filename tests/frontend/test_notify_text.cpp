// The texts of the worker's notifications: what each kind and payload reads
// as, where it goes and how it ends the run.
#include <gtest/gtest.h>

#include <QTime>

#include <regex>

#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "frontend/uNotifyText.h"

namespace vortel::test {
namespace {

using enum TChannel;
using Channels = std::vector<TChannel>;

struct TTextCase {
  std::uint32_t uKind;
  std::int32_t iPayload;
  std::string sText;
  Channels channels;
  TRunEnd end = TRunEnd::None;
  std::optional<std::int32_t> progress = std::nullopt;
};

void PrintTo(const TTextCase& c, std::ostream* os) { *os << "kind " << c.uKind << " payload " << c.iPayload; }

const Channels cALL = {Report, Status, Message};
constexpr const char* cPORT_TEXT = "/dev/ttyUSB3";

// The image texts read the selected image: 2.08 here.
class NotifyTextTest : public ::testing::TestWithParam<TTextCase> {
 protected:
  void SetUp() override { SelectedFirmware = cFW_V2_08; }
  void TearDown() override { SelectedFirmware = cFW_NONE; }
};

TEST_P(NotifyTextTest, TextChannelsAndEnd) {
  const TTextCase& c = GetParam();
  const TReaction r = ReactionTo(c.uKind, c.iPayload, cPORT_TEXT);
  EXPECT_TRUE(r.bKnown);
  EXPECT_EQ(r.sText, c.sText);
  EXPECT_EQ(r.channels, c.channels);
  EXPECT_EQ(r.end, c.end);
  EXPECT_EQ(r.progress, c.progress);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotifyTextTest,
    ::testing::Values(
        TTextCase{cMSG_DONE, 0, "Update SD controller V2.08 succesfully completed.", cALL, TRunEnd::Done, 100},
        TTextCase{cMSG_PROGRESS, 42, "Progress 42%", {Report}, TRunEnd::None, 42},
        TTextCase{cMSG_LINE_ERROR, 17, "Aborted because programming error at line 17 !", {Report, Status}},
        TTextCase{cMSG_LINE_CONVERSION, 5, "Aborted because conversion error at line  5 !", {Report}},
        TTextCase{cMSG_REPEAT, 0, "Repeat update because communication error!", {Status, Report},
                  TRunEnd::RepeatAfterPause},
        TTextCase{cMSG_TX_STATUS, 0x205, "Wrong answer from SD controller [TX 205] !", {Report}},
        TTextCase{cMSG_TX_STATUS, 10, "Wrong answer from SD controller [TX 00A] !", {Report}},
        TTextCase{cMSG_RX_STATUS, 256, "Wrong answer from SD controller [RX 100] !", {Report}},
        TTextCase{cMSG_RX_STATUS, 0x3FF, "Wrong answer from SD controller [RX 3FF] !", {Report}},
        TTextCase{cMSG_CLASS, 26117, "Class 26117 [VL-M117]", {Report}},
        TTextCase{cMSG_CLASS, 4711, "Class 4711 [?]", {Report}},
        // The logger's version shows its minor number as it is; images show two digits.
        TTextCase{cMSG_VERSION, 0x0208, "Version 2.8", {Report}},
        TTextCase{cMSG_PLATFORM, 11, "Platform 11 [PF-05 core, RM-A radio]", {Report}},
        TTextCase{cMSG_PLATFORM, 0xFFFF, "Platform 65535 [?]", {Report}},
        TTextCase{cMSG_PRINT, 17, "Print 17 [Board R17]", {Report}},
        TTextCase{cMSG_UPDATE_CLASS, 26122, "Update class 26122 [SD controller]", {Report}},
        TTextCase{cMSG_UPDATE_IMAGE, 0, "Update SD controller V2.08, Board R17, BL2.1", {Report, Status}},
        TTextCase{cMSG_CHECK_IMAGE, cFW_V1_04, "Check SD controller V1.04, Board R03, BL2.0", {Report}}));

// Kind 10: the text of the result code.
INSTANTIATE_TEST_SUITE_P(
    Results, NotifyTextTest,
    ::testing::Values(
        TTextCase{cMSG_RESULT, cEX_PORT_NOT_READY, "Aborted because serial port \"/dev/ttyUSB3\" is not ready!", cALL,
                  TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_PORT_ERROR, "Aborted because error when reading/writing to serial port!", cALL,
                  TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_CANCELLED, "Process cancelled!", cALL, TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_NO_UPDATE, "Aborted because no update is available for this logger!", cALL,
                  TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_NOT_READY, "Aborted because the logger is not ready!", cALL, TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_LAST_LINE, "Aborted because last line is wrong !", cALL, TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_CONVERSION, "Aborted because conversion error!", {Message}, TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_PROGRAMMING, "Repeat because programming error!", {Report, Status},
                  TRunEnd::RepeatAtOnce},
        TTextCase{cMSG_RESULT, cEX_NO_IMAGE, "There is no update available or the logger has another update ID!",
                  cALL, TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_WRONG_ANSWER, "Aborted because wrong answer from SD controller!", cALL,
                  TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_INFO_ONLY, "Only read update info!", cALL, TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_FOREIGN, "Fatal Exception has occurred!", cALL, TRunEnd::Failed},
        // A silent logger never ends as a result; posted as one it is unknown.
        TTextCase{cMSG_RESULT, cEX_NO_ANSWER, "Fatal Exception has occurred!", cALL, TRunEnd::Failed},
        TTextCase{cMSG_RESULT, 45, "Fatal Exception has occurred!", cALL, TRunEnd::Failed}));

TEST(NotifyText, KindsNotInTheTableChangeNothing) {
  for (const std::uint32_t uKind : {2u, 24u, 99u}) {
    const TReaction r = ReactionTo(uKind, 1, cPORT_TEXT);
    EXPECT_FALSE(r.bKnown) << uKind;
    EXPECT_TRUE(r.sText.empty()) << uKind;
    EXPECT_TRUE(r.channels.empty()) << uKind;
    EXPECT_EQ(r.end, TRunEnd::None) << uKind;
    EXPECT_FALSE(r.progress) << uKind;
  }
}

TEST(NotifyText, StartLineAndReportLine) {
  EXPECT_EQ(StartText("COM5"), "Start at serial port \"COM5\"");
  EXPECT_EQ(StartText(""), "Start at serial port \"\"");

  const QString before = QTime::currentTime().toString(QStringLiteral("hh-mm-ss"));
  const std::string line = ReportLine("Progress 7%");
  const QString after = QTime::currentTime().toString(QStringLiteral("hh-mm-ss"));
  ASSERT_TRUE(std::regex_match(line, std::regex("[0-2][0-9]-[0-5][0-9]-[0-5][0-9] -> Progress 7%"))) << line;
  // The stamp is the time of the call, on the 24-hour clock.
  const std::string stamp = line.substr(0, 8);
  EXPECT_TRUE(stamp == before.toStdString() || stamp == after.toStdString()) << stamp;
}

}  // namespace
}  // namespace vortel::test
