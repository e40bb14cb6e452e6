// The JSON that crosses processes and files: every kind of object an update
// prints and every record line read back as it was written, and the lines
// as a reader of them sees them.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

#include "cli/contract/uExitStatus.h"
#include "cli/contract/uJsonContract.h"

namespace vortel::cli {
namespace {

// Parses one printed line back. fromJson reports no failure here: a line that is not a JSON object
// comes out as an empty object, so damage shows up as missing keys in the checks that follow.
QJsonObject Object(const std::string& line) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

// Sets just what a start carries; the other fields keep TEvent's defaults, which the comparison
// after reading back covers too.
TEvent Start() {
  TEvent event;
  event.type = TEvent::TType::Start;
  event.sTime = "10-11-12";
  event.port = "/dev/ttyUSB0";
  event.sText = "Start at /dev/ttyUSB0";
  return event;
}

// The type is left at TEvent's default, which has to be the notification for these cases to read
// back equal. The quotes and the tab in the text put JSON escaping to the test on the way out and
// back.
TEvent Note(std::uint32_t uKind, std::int32_t iPayload, std::optional<bool> placeholder = std::nullopt) {
  TEvent event;
  event.sTime = "10-11-13";
  event.uKind = uKind;
  event.iPayload = iPayload;
  event.sText = "note \"quoted\"\tand tabbed";
  event.placeholder = placeholder;
  return event;
}

// The result and the exit status are given apart because they can differ: a run without a result
// code has no result but still exits with cEXIT_FAILED.
TEvent Result(std::optional<std::int32_t> result, std::int32_t iExit) {
  TEvent event;
  event.type = TEvent::TType::Result;
  event.sTime = "10-12-00";
  event.result = result;
  event.iExit = iExit;
  event.sText = "done";
  return event;
}

TEST(JsonContract, EventsReadBackAsWritten) {
  TEvent full = Result(10, 10);
  full.sReason = "the port is in use";
  full.failedAttempts = 3;
  full.sRecordError = "No space left on device";
  TEvent passedOn = Note(26, -1);
  passedOn.port = "COM3";
  const std::vector<TEvent> cases = {
      Start(),  Note(6, 26122),      Note(33, 2, false), Note(33, 1, true),
      passedOn, Result(0, cEXIT_OK), Result(44, 44),     Result(std::nullopt, cEXIT_FAILED),
      full,
  };
  for (const TEvent& event : cases) {
    const std::string line = JsonLine(event);
    // Readers take one event per line, so a raw line break inside an object would split it in two.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(EventFromJson(Object(line)), event) << line;
  }
}

// The lines as the bench, scripts and the manual page know them.
TEST(JsonContract, EventLinesHoldTheirKeys) {
  // Whole strings are compared, so the order of the keys (alphabetical here), the spacing and the
  // absence of unset fields are all part of the contract.
  EXPECT_EQ(JsonLine(Start()), R"({"port":"/dev/ttyUSB0","text":"Start at /dev/ttyUSB0","time":"10-11-12"})");
  EXPECT_EQ(JsonLine(Note(33, 1, true)),
            R"({"kind":33,"payload":1,"placeholder":true,"text":"note \"quoted\"\tand tabbed","time":"10-11-13"})");
  // A missing result is written as null, while an unset reason or attempt count leaves its key out
  // altogether.
  EXPECT_EQ(JsonLine(Result(std::nullopt, cEXIT_FAILED)),
            R"({"exit":1,"result":null,"text":"done","time":"10-12-00"})");
  TEvent full = Result(10, 10);
  full.sReason = "gone";
  full.failedAttempts = 0;
  full.sRecordError = "full";
  // A count of 0 is still written: what matters is whether failedAttempts was set, not its value.
  EXPECT_EQ(JsonLine(full),
            R"({"exit":10,"failed_attempts":0,"reason":"gone","record_error":"full","result":10,"text":"done",)"
            R"("time":"10-12-00"})");
  // An object without an exit status ends the update as a failure.
  EXPECT_EQ(EventFromJson(Object(R"({"result":0,"text":"x"})")).iExit, cEXIT_FAILED);
  // The type is told by which keys are present. A kind of 0 still makes a notification, and an
  // object with neither kind nor result is a start.
  EXPECT_EQ(EventFromJson(Object(R"({"kind":0})")).type, TEvent::TType::Notification);
  EXPECT_EQ(EventFromJson(Object(R"({"text":"Start"})")).type, TEvent::TType::Start);
}

// A completed update with nothing learned about the logger or its adapter; the tests add the
// fields they need.
TRecordLine Record() {
  TRecordLine record;
  record.sPort = "/dev/ttyUSB3";
  record.sStarted = "2024-03-09T07:05:03+02:00";
  record.sEnded = "2024-03-09T07:07:38+02:00";
  record.seconds = 155.2;
  record.result = 0;
  record.sText = "done";
  return record;
}

TEST(JsonContract, RecordLinesReadBackAsWritten) {
  TRecordLine full = Record();
  full.reason = "in use by \"minicom\"";
  full.loggerClass = 26117;
  full.loggerVersion = "1.05";
  full.platform = 11;
  full.print = 17;
  full.controllerVersion = "1.03";
  full.image = "2.08";
  full.nRepeats = 2;
  full.nFailedAttempts = 5;
  full.usbSerial = "A\"1";
  full.usbId = "1a2b:00f0";
  full.usbDriver = "ftdi_sio";
  full.latencyMs = 16;
  TRecordLine failed = Record();
  failed.result = 45;
  failed.seconds = 0;
  failed.image = "special.hex";
  // An empty serial number is not an unset one: it has to come back as an empty string beside the
  // USB id.
  failed.usbSerial = "";
  failed.usbId = "0403:6001";
  for (const TRecordLine& record : {Record(), full, failed}) {
    const std::string line = ToJson(record);
    // RecordStart() has to stay the true beginning of what ToJson writes, quotes and escapes in
    // the later fields included.
    EXPECT_TRUE(line.starts_with(RecordStart())) << line;
    EXPECT_EQ(RecordLineFromJson(Object(line)), record) << line;
  }
}

// In the order a person reads them, what was not learned null, the USB
// adapter last and only for one.
TEST(JsonContract, RecordLineHoldsItsKeysInOrder) {
  EXPECT_EQ(
      ToJson(Record()),
      R"({"port":"/dev/ttyUSB3","started":"2024-03-09T07:05:03+02:00","ended":"2024-03-09T07:07:38+02:00",)"
      R"("seconds":155.2,"result":0,"text":"done","reason":null,"logger_class":null,"logger_version":null,)"
      R"("platform":null,"print":null,"controller_version":null,"image":null,"repeats":0,"failed_attempts":0})");
  // With an adapter but no known driver, usb_driver is written as null, while an unknown latency
  // leaves its key out.
  TRecordLine usb = Record();
  usb.usbSerial = "A1";
  usb.usbId = "1a2b:00f0";
  EXPECT_TRUE(
      ToJson(usb).ends_with(R"("failed_attempts":0,"usb_serial":"A1","usb_id":"1a2b:00f0","usb_driver":null})"));
  // The latency timer where it is known, last.
  usb.usbDriver = "ftdi_sio";
  usb.latencyMs = 16;
  EXPECT_TRUE(ToJson(usb).ends_with(R"("usb_id":"1a2b:00f0","usb_driver":"ftdi_sio","latency_ms":16})"));
}

TEST(JsonContract, WhatIsNoRecord) {
  // Each line has one flaw: no port, no result, a result given as a string, no end time, an end
  // that is no time, and a port given as a number.
  const std::vector<std::string> lines = {
      R"({"result":0,"ended":"2024-03-09T07:07:38+02:00"})",
      R"({"port":"p","ended":"2024-03-09T07:07:38+02:00"})",
      R"({"port":"p","result":"0","ended":"2024-03-09T07:07:38+02:00"})",
      R"({"port":"p","result":0})",
      R"({"port":"p","result":0,"ended":"yesterday"})",
      R"({"port":7,"result":0,"ended":"2024-03-09T07:07:38+02:00"})",
  };
  for (const std::string& line : lines) EXPECT_FALSE(RecordLineFromJson(Object(line))) << line;
}

}  // namespace
}  // namespace vortel::cli
