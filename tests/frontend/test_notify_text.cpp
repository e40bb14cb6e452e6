// The texts of the worker's notifications: what each kind and payload reads
// as, where it goes and how it ends the run.
#include <gtest/gtest.h>

#include <QTime>

#include <cerrno>
#include <regex>

#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "frontend/uNotifyText.h"
#include "system_texts.h"

namespace vortel::test {
namespace {

using enum TChannel;
using Channels = std::vector<TChannel>;

// One row of the two tables below: a notification and the whole reaction expected for it. Rows
// fill the fields by position, so a field added anywhere but at the end shifts the values of the
// rows already written.
struct TTextCase {
  std::uint32_t uKind;
  // What the number means depends on the kind: 42 is a percentage for cMSG_PROGRESS, 17 a line
  // number for cMSG_LINE_ERROR, and for cMSG_RESULT it is a result code.
  std::int32_t iPayload;
  std::string sText;
  // Compared as a vector, so the order counts too: {Status, Report} of the repeat row does not
  // equal {Report, Status}.
  Channels channels;
  // The defaults are checked like given values: a row that leaves them out demands that the
  // notification neither ends the run nor moves the progress.
  TRunEnd end = TRunEnd::None;
  // nullopt is "no progress given" and differs from 0. The done row expects 100 although its
  // payload is 0.
  std::optional<std::int32_t> progress = std::nullopt;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of TTextCase.
// Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const TTextCase& c, std::ostream* os) { *os << "kind " << c.uKind << " payload " << c.iPayload; }

const Channels cALL = {Report, Status, Message};
// Handed to ReactionTo for each row, but only the text for cEX_PORT_NOT_READY quotes it.
constexpr const char* cPORT_TEXT = "/dev/ttyUSB3";

// The image texts read the selected image: 2.08 here.
class NotifyTextTest : public ::testing::TestWithParam<TTextCase> {
 protected:
  // The done and update rows carry payload 0 and still expect V2.08, which can only come from this
  // global. The check row names its image in the payload and expects V1.04 in spite of the
  // selection.
  void SetUp() override { SelectedFirmware = cFW_V2_08; }
  // The selection is shared by the whole process; left set, it would carry over into tests that
  // expect nothing selected.
  void TearDown() override { SelectedFirmware = cFW_NONE; }
};

// Runs for the rows of both suites, Kinds and Results, so a new text needs only a new row.
TEST_P(NotifyTextTest, TextChannelsAndEnd) {
  const TTextCase& c = GetParam();
  const TReaction r = ReactionTo(c.uKind, c.iPayload, cPORT_TEXT);
  // Known refers to the kind, not the payload: result code 99 has no text of its own, yet its row
  // passes here with the general "Fatal Exception" text.
  EXPECT_TRUE(r.bKnown);
  EXPECT_EQ(r.sText, c.sText);
  EXPECT_EQ(r.channels, c.channels);
  EXPECT_EQ(r.end, c.end);
  EXPECT_EQ(r.progress, c.progress);
}

// Some rows pin number formats. Status codes are hexadecimal with at least three digits: 10 reads
// 00A and 256 reads 100. The line of a conversion error takes two places, so 5 gets a second space
// before it. A version splits into its bytes: 0x0208 gives 2 and 8. Numbers without a known name
// keep their value and show [?].
INSTANTIATE_TEST_SUITE_P(
    Kinds, NotifyTextTest,
    ::testing::Values(
        TTextCase{cMSG_DONE, 0, "Update SD controller V2.08 succesfully completed.", cALL, TRunEnd::Done, 100},
        TTextCase{cMSG_PROGRESS, 42, "Progress 42%", {Report}, TRunEnd::None, 42},
        TTextCase{cMSG_LINE_ERROR, 17, "Aborted because programming error at line 17 !", {Report, Status}},
        TTextCase{cMSG_LINE_CONVERSION, 5, "Aborted because conversion error at line  5 !", {Report}},
        TTextCase{cMSG_REPEAT,
                  0,
                  "Repeat update because communication error!",
                  {Status, Report},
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
        TTextCase{cMSG_RESULT,
                  cEX_PROGRAMMING,
                  "Repeat because programming error!",
                  {Report, Status},
                  TRunEnd::RepeatAtOnce},
        TTextCase{cMSG_RESULT, cEX_OTHER_LOGGER,
                  "Aborted because another logger answered: the first logger was not updated!", cALL,
                  TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_NO_IMAGE, "There is no update available or the logger has another update ID!",
                  cALL, TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_WRONG_ANSWER, "Aborted because wrong answer from SD controller!", cALL,
                  TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_INFO_ONLY, "Only read update info!", cALL, TRunEnd::Failed},
        TTextCase{cMSG_RESULT, cEX_FOREIGN, "Fatal Exception has occurred!", cALL, TRunEnd::Failed},
        // A silent logger never ends as a result; posted as one it is unknown.
        TTextCase{cMSG_RESULT, cEX_NO_ANSWER, "Fatal Exception has occurred!", cALL, TRunEnd::Failed},
        TTextCase{cMSG_RESULT, 99, "Fatal Exception has occurred!", cALL, TRunEnd::Failed}));

// ReactionTo must answer a kind it does not handle with an empty reaction, not with an error. The
// two named kinds are in the list because their texts are made by functions of their own, tested
// further down.
TEST(NotifyText, KindsNotInTheTableChangeNothing) {
  // The port's reason is not shown by itself: it joins the result after it.
  for (const std::uint32_t uKind : {2u, 24u, 99u, cMSG_PORT_FAILURE, cMSG_ADAPTER_LATENCY}) {
    const TReaction r = ReactionTo(uKind, 1, cPORT_TEXT);
    EXPECT_FALSE(r.bKnown) << uKind;
    EXPECT_TRUE(r.sText.empty()) << uKind;
    EXPECT_TRUE(r.channels.empty()) << uKind;
    // Any other end would stop or repeat a run because of a notification that has nothing to say
    // about it.
    EXPECT_EQ(r.end, TRunEnd::None) << uKind;
    // Tests whether a value is present, so a progress of 0 would fail here as well.
    EXPECT_FALSE(r.progress) << uKind;
  }
}

// The slow adapter: what its timer costs and the fix of the system that
// keeps the timer; nothing at 2 ms or less. The payload carries both.
TEST(NotifyText, SlowAdapterCostAndFix) {
  // Packing and unpacking first shows that the milliseconds and the source both survive in the
  // single payload number; losing either would change the text.
  const std::string sLinux = SlowAdapterText(UnpackLatency(PackLatency({16, TLatencySource::Sysfs})), "/dev/ttyUSB3");
  // The source selects the remedy, here the sysfs file. Its path takes the port without the
  // folder: /dev/ttyUSB3 becomes ttyUSB3. A timer of 16 ms gives the factor 1.9, the 8 ms below
  // 1.4.
  EXPECT_EQ(
      sLinux,
      "The USB serial adapter holds what the logger sends for up to 16 ms (its latency timer), so the update "
      "takes about 1.9 times as long as it needs to. Set it to 1 ms (as root): echo 1 > "
      "/sys/bus/usb-serial/devices/ttyUSB3/latency_timer, or for good with the udev rule in the documentation.");
  // With the registry as source the remedy is a way through the Device Manager, and the port's
  // name does not appear in the text.
  const std::string sWindows = SlowAdapterText(UnpackLatency(PackLatency({8, TLatencySource::Registry})), "COM5");
  EXPECT_EQ(sWindows,
            "The USB serial adapter holds what the logger sends for up to 8 ms (its latency timer), so the update "
            "takes about 1.4 times as long as it needs to. Set it to 1 ms: Device Manager, the port's Properties, "
            "Port Settings, Advanced, Latency Timer (needs an administrator), then unplug the adapter and plug it in "
            "again.");
  // Both sources are tried with each value, as the limit must not depend on where the timer was
  // read.
  for (const std::uint32_t nMs : {0u, 1u, 2u}) {
    EXPECT_EQ(SlowAdapterText({nMs, TLatencySource::Sysfs}, "ttyUSB0"), "") << nMs;
    EXPECT_EQ(SlowAdapterText({nMs, TLatencySource::Registry}, "COM5"), "") << nMs;
  }
  // The first value above the limit. Without this line a limit moved up to 3 ms would go
  // unnoticed.
  EXPECT_NE(SlowAdapterText({3, TLatencySource::Sysfs}, "ttyUSB0"), "");
}

// One failure with everything PortFailureText is told about it. The facts are given, not looked
// up, so the rows need no such port, holder or group on the machine.
struct TReasonCase {
  const char* name;
  // The kind decides the sentence. The code beside it does not appear in the text: busy comes with
  // 5, 16 and 0 and begins the same way.
  TPortError why;
  std::string sPort;
  // In this order: the system's text, the processes holding the port as number and name, and the
  // group of the device. Empty members mean that nothing was found out.
  TPortFacts facts;
  std::string sText;
};

// Why a port failed, from its kind, the system's text and what was found
// out about the port.
TEST(NotifyText, PortFailureReasons) {
  using enum TPortFailure;
  // The rows also fix what gives way to what. An empty port name replaces the whole "does not
  // exist" sentence, known holders replace the advice to close the program, and an empty system
  // text takes its brackets with it.
  const TReasonCase cases[] = {
      {"none", {None, 0}, "/dev/ttyUSB0", {}, ""},
      {"missing",
       {NotFound, 2},
       "/dev/ttyUSB0",
       {"No such file or directory", {}, ""},
       "The port does not exist (No such file or directory). Check its name and that the logger is connected."},
      {"no name", {NotFound, 2}, "", {"No such file or directory", {}, ""}, "No port name was given."},
      {"group of the device",
       {AccessDenied, 13},
       "/dev/ttyUSB0",
       {"Permission denied", {}, "dialout"},
       "No permission to open the port (Permission denied). The user needs the group \"dialout\" that owns it: "
       "sudo usermod -aG dialout $USER, then log in again."},
      {"another group",
       {AccessDenied, 13},
       "/dev/ttyUSB0",
       {"Permission denied", {}, "uucp"},
       "No permission to open the port (Permission denied). The user needs the group \"uucp\" that owns it: "
       "sudo usermod -aG uucp $USER, then log in again."},
      // A node of root's group, or none known: the usual group is advice.
      {"root's group",
       {AccessDenied, 13},
       "/dev/ttyUSB0",
       {"Permission denied", {}, "root"},
       "No permission to open the port (Permission denied). The user needs the group that owns it, usually "
       "\"dialout\": sudo usermod -aG dialout $USER, then log in again."},
      {"group unknown",
       {AccessDenied, 13},
       "/dev/ttyUSB0",
       {"Permission denied", {}, ""},
       "No permission to open the port (Permission denied). The user needs the group that owns it, usually "
       "\"dialout\": sudo usermod -aG dialout $USER, then log in again."},
      {"busy, holder unknown",
       {Busy, 5},
       "COM3",
       {"Access is denied", {}, ""},
       "The port is in use by another program (Access is denied). Close that program first."},
      {"busy, two holders",
       {Busy, 16},
       "/dev/ttyUSB0",
       {"Device or resource busy", {{812, "minicom"}, {4711, "vortel-fwupdate-cli"}}, ""},
       "The port is in use by another program (Device or resource busy). It is held by minicom (process 812), "
       "vortel-fwupdate-cli (process 4711)."},
      {"in-process port in use",
       {Busy, 0},
       "sim-1",
       {},
       "The port is in use by another program. Close that program first."},
      {"not serial",
       {NotSerial, 25},
       "/dev/null",
       {"Inappropriate ioctl for device", {}, ""},
       "This is not a serial port (Inappropriate ioctl for device)."},
      {"gone", {Gone, 0}, "/dev/ttyUSB0", {}, "The device has gone: unplugged or switched off."},
      {"other",
       {Other, 5},
       "/dev/ttyUSB0",
       {"Input/output error", {}, ""},
       "The serial port driver reported an error (Input/output error)."},
      {"other without code", {Other, 0}, "/dev/ttyUSB0", {}, "The serial port driver reported an error."},
  };
  for (const auto& c : cases) {
    // All rows fail at the same line; the name tells which one it was.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PortFailureText(c.why, c.sPort, c.facts), c.sText);
  }
}

// Looked up on this system: the system's text for the code.
TEST(NotifyText, DescribePortFailureAddsTheSystemText) {
  // Stops here if the system has no text: PortFailureText leaves out empty brackets, while the
  // expected strings below would contain "()", and the mismatch would point at the wrong place.
  ASSERT_FALSE(NotFoundText().empty());
  // Unlike PortFailureText this takes no facts and has to find them itself, from the code and the
  // port's name.
  EXPECT_EQ(DescribePortFailure({TPortFailure::NotFound, cNOT_FOUND_ERROR}, "/nonexistent/ttyVORTEL"),
            "The port does not exist (" + NotFoundText() + "). Check its name and that the logger is connected.");
  // No process can hold a path that does not exist, so the text ends with the general advice, as
  // in the row "busy, holder unknown".
  EXPECT_EQ(DescribePortFailure({TPortFailure::Busy, cBUSY_ERROR}, "/nonexistent/ttyVORTEL"),
            "The port is in use by another program (" + BusyText() + "). Close that program first.");
}

// The start text quotes the port as given, even an empty one, where PortFailureText has a sentence
// of its own for a missing name.
TEST(NotifyText, StartLineAndReportLine) {
  EXPECT_EQ(StartText("COM5"), "Start at serial port \"COM5\"");
  EXPECT_EQ(StartText(""), "Start at serial port \"\"");

  // The clock is read on both sides of the call, since the second may change in between: with
  // 10-59-59 before and 11-00-00 after, either stamp is right.
  const QString before = QTime::currentTime().toString(QStringLiteral("hh-mm-ss"));
  const std::string line = ReportLine("Progress 7%");
  const QString after = QTime::currentTime().toString(QStringLiteral("hh-mm-ss"));
  // regex_match has to cover the whole line, so a line break or anything else at the end fails. It
  // is an ASSERT because the stamp below is cut out by position.
  ASSERT_TRUE(std::regex_match(line, std::regex("[0-2][0-9]-[0-5][0-9]-[0-5][0-9] -> Progress 7%"))) << line;
  // The stamp is the time of the call, on the 24-hour clock.
  const std::string stamp = line.substr(0, 8);
  // This also catches hours the pattern lets through, such as 29, and a 12-hour clock in the
  // afternoon.
  EXPECT_TRUE(stamp == before.toStdString() || stamp == after.toStdString()) << stamp;
}

}  // namespace
}  // namespace vortel::test
