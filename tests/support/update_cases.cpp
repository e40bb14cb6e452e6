/*
 * Builds the simulated devices, fault sets and expected notification lists that update tests
 * share. An ending case pairs a device and its faults with the notes a run should post, in order.
 * The longer lists are joined by operator+ from common prefixes, so a change to Identity or to a
 * prefix shifts the expectation of each case built on it. Nothing here keeps state between calls.
 */
#include "support/update_cases.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "firmware/uFWVersions.h"
#include "firmware/uFlash.h"
#include "link/uNotifications.h"

namespace vortel::test {
namespace {

using sim::TFaults;

// Starts from default faults, so a table entry names just what differs. The parameter is a plain
// function pointer, which a lambda converts to only when it captures nothing.
TFaults With(void (*set)(TFaults&)) {
  TFaults f;
  set(f);
  return f;
}

}  // namespace

// Uses the same two version constants that Identity expects, so a device and its notes agree. The
// values go in by position and must follow the member order of TDeviceIdentity.
sim::TDeviceIdentity Device(std::uint16_t loggerClass, std::uint16_t platform, std::uint16_t print) {
  return {loggerClass, cLOGGER_VERSION, platform, print, cSD_VERSION};
}

// cMSG_VERSION appears twice on purpose: the first follows the logger class and carries its
// version, the second follows the update class and carries the SD controller's.
std::vector<TNote> Identity(std::uint16_t loggerClass, std::int32_t platform, std::int32_t print) {
  return {{cMSG_CLASS, loggerClass}, {cMSG_VERSION, cLOGGER_VERSION}, {cMSG_PLATFORM, platform},
          {cMSG_PRINT, print},       {cMSG_UPDATE_CLASS, 26122},      {cMSG_VERSION, cSD_VERSION}};
}

// The left operand is a copy, so named prefixes such as pass1 stay unchanged. Both operands are
// std types, so argument-dependent lookup does not find this operator: code outside vortel::test
// has to bring it in by name.
std::vector<TNote> operator+(std::vector<TNote> a, const std::vector<TNote>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> ImageLines(std::int32_t source) {
  std::vector<std::string> lines;
  // GetFirmwareLastLine gives an index, not a count, hence the inclusive bound: a last line of 3
  // yields 4 lines.
  for (std::int32_t i = 0; i <= GetFirmwareLastLine(source); ++i) {
    std::string text;
    // FirmwareQuery needs these two arguments, but only the text is kept.
    std::int32_t last = 0;
    TBl3FileHeader header;
    FirmwareQuery(source, 2, i, text, last, header);
    lines.push_back(text);
  }
  return lines;
}

std::string AsHexFile(const std::vector<std::string>& lines) {
  std::string file;
  // The last line gets its CR LF too; a byte-for-byte comparison depends on that.
  for (const auto& l : lines) file += l + "\r\n";
  return file;
}

std::string DataLine(std::uint16_t address, std::uint8_t fill) {
  std::array<std::uint8_t, cHEX_MAX_DATA> data{};
  data.fill(fill);
  return DataRecordLine(address, data);
}

sim::TFaults LateIdentityReply() {
  sim::TFaults faults;
  faults.lateReplyAt = 1;
  faults.lateDelay = std::chrono::milliseconds{400};
  // The same flag as in AccessNotReady40, so the expected ending is cEX_NOT_READY.
  faults.accessFlags = 0x40;
  return faults;
}

std::vector<std::string> LateReplyOptions() { return {"--baud", "9600"}; }

// Fits only a device of class 26117 with cLOGGER_VERSION; the caller has to simulate that one.
std::vector<TNote> LateIdentityReplyNotes() {
  return {{cMSG_CLASS, 26117}, {cMSG_VERSION, cLOGGER_VERSION}, {cMSG_RESULT, cEX_NOT_READY}};
}

std::vector<TEnding> EndingCases() {
  const std::vector<TNote> pass1 = Identity(26113, 3, 3) + std::vector<TNote>{{cMSG_CHECK_IMAGE, 1}};
  const std::vector<TNote> start1 = pass1 + std::vector<TNote>{{cMSG_UPDATE_IMAGE, 0}};
  const std::int32_t refused = sim::cSTATUS_REFUSED;
  const std::vector<TNote> logger13 = {{cMSG_CLASS, 26113}, {cMSG_VERSION, cLOGGER_VERSION}};
  // In the refusal cases the fault's status sits in the low byte of the payload, with the step
  // above it: beginStatus 0x09 is expected as 0x209, finishStatus 0x0A as 0x40A. A refused begin
  // ends the run after one note, while a refused line or finish is noted five times before
  // cEX_PROGRAMMING.
  return {
      {"NoSdController",
       Device(26122, 3, 3),
       {},
       {{cMSG_CLASS, 26122}, {cMSG_VERSION, cLOGGER_VERSION}, {cMSG_RESULT, cEX_NO_UPDATE}}},
      {"UnknownLoggerClass",
       Device(26000, 3, 3),
       {},
       {{cMSG_CLASS, 26000}, {cMSG_VERSION, cLOGGER_VERSION}, {cMSG_RESULT, cEX_NO_UPDATE}}},
      {"AccessNotReady40", Device(26113, 3, 3), With([](TFaults& f) { f.accessFlags = 0x40; }),
       logger13 + std::vector<TNote>{{cMSG_RESULT, cEX_NOT_READY}}},
      {"AccessNotReady80",
       Device(26117, 3, 3),
       With([](TFaults& f) { f.accessFlags = 0x80; }),
       {{cMSG_CLASS, 26117}, {cMSG_VERSION, cLOGGER_VERSION}, {cMSG_RESULT, cEX_NOT_READY}}},
      {"LoggerErrorFlag", Device(26113, 3, 3), With([](TFaults& f) { f.errorFlagAt = 2; }),
       logger13 + std::vector<TNote>{{cMSG_RESULT, cEX_NOT_READY}}},
      {"IdentityRefused", Device(26113, 3, 3), With([](TFaults& f) { f.identityStatus = 0x05; }),
       logger13 + std::vector<TNote>{{cMSG_TX_STATUS, 0x005}, {cMSG_RESULT, cEX_WRONG_ANSWER}}},
      {"IdentityNotFetched", Device(26113, 3, 3), With([](TFaults& f) { f.identityFetchStatus = 0x07; }),
       logger13 + std::vector<TNote>{{cMSG_RX_STATUS, 0x007}, {cMSG_RESULT, cEX_WRONG_ANSWER}}},
      {"IdentityMalformed", Device(26113, 3, 3), With([](TFaults& f) { f.malformedIdentity = true; }),
       logger13 + std::vector<TNote>{{cMSG_RX_STATUS, 0x100}, {cMSG_RESULT, cEX_WRONG_ANSWER}}},
      {"NoImageFits",
       Device(26113, 4, 3),
       {},
       Identity(26113, 4, 3) +
           std::vector<TNote>{{cMSG_CHECK_IMAGE, 1}, {cMSG_CHECK_IMAGE, 2}, {cMSG_RESULT, cEX_NO_IMAGE}}},
      {"UnknownCodesTravelAsFFFF",
       Device(26113, 20, 41),
       {},
       Identity(26113, cUNKNOWN, cUNKNOWN) +
           std::vector<TNote>{{cMSG_CHECK_IMAGE, 1}, {cMSG_CHECK_IMAGE, 2}, {cMSG_RESULT, cEX_NO_IMAGE}}},
      {"BeginRefused", Device(26113, 3, 3), With([](TFaults& f) { f.beginStatus = 0x09; }),
       start1 + std::vector<TNote>{{cMSG_TX_STATUS, 0x209}, {cMSG_RESULT, cEX_WRONG_ANSWER}}},
      {"LineRefusedFiveTimes", Device(26113, 3, 3), With([](TFaults& f) { f.refuseSendAt = 0x8040; }),
       start1 + std::vector<TNote>(5, {cMSG_TX_STATUS, 0x300 + refused}) +
           std::vector<TNote>{{cMSG_RESULT, cEX_PROGRAMMING}}},
      {"LineNeverFetched", Device(26113, 3, 3), With([](TFaults& f) { f.fetchNotDone = 25; }),
       start1 + std::vector<TNote>(5, {cMSG_RX_STATUS, 0x300 + sim::cSTATUS_BUSY}) +
           std::vector<TNote>{{cMSG_RESULT, cEX_PROGRAMMING}}},
      {"FinishRefusedFiveTimes", Device(26113, 3, 3), With([](TFaults& f) { f.finishStatus = 0x0A; }),
       start1 + std::vector<TNote>(5, {cMSG_TX_STATUS, 0x40A}) + std::vector<TNote>{{cMSG_RESULT, cEX_PROGRAMMING}}},
      {"LoggerStopsAnswering", Device(26113, 3, 3), With([](TFaults& f) { f.silentAfterFrame = 40; }),
       start1 + std::vector<TNote>{{cMSG_REPEAT, 0}}},
  };
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores, so
// the names in the table must keep to that.
std::string EndingName(const ::testing::TestParamInfo<TEnding>& param) { return param.param.name; }

}  // namespace vortel::test
