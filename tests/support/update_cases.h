// Devices, faults and the notifications they lead to, shared by the tests
// that run the update in-process and those that run it over a
// pseudo-terminal against the simulator program.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/uLoggerSim.h"
#include "support/update_run.h"

namespace vortel::test {

inline constexpr std::uint16_t cLOGGER_VERSION = 0x0105;
inline constexpr std::uint16_t cSD_VERSION = 0x0103;
inline constexpr std::int32_t cUNKNOWN = 0xFFFF;

sim::TDeviceIdentity Device(std::uint16_t loggerClass, std::uint16_t platform, std::uint16_t print);

// What every run that reaches the image choice posts first.
std::vector<TNote> Identity(std::uint16_t loggerClass, std::int32_t platform, std::int32_t print);
std::vector<TNote> operator+(std::vector<TNote> a, const std::vector<TNote>& b);

// The lines of a catalogue source, and those lines as an Intel HEX file the
// way the simulator dumps its flash.
std::vector<std::string> ImageLines(std::int32_t source);
std::string AsHexFile(const std::vector<std::string>& lines);
// A data record of 64 bytes at the address, each byte the fill value.
std::string DataLine(std::uint16_t address, std::uint8_t fill);

// At 9600 baud the logger identity's reply comes 400 ms late: after the
// read time-out and the pause, during the next attempt, with the reply to
// that attempt right behind it. The access check says "not ready", and the
// run must end with that (the notes), not take a stale reply for it. The
// simulator runs with LateReplyOptions().
sim::TFaults LateIdentityReply();
std::vector<std::string> LateReplyOptions();
std::vector<TNote> LateIdentityReplyNotes();

// A run that ends early, with everything it posts on the way.
struct TEnding {
  const char* name;
  sim::TDeviceIdentity device;
  sim::TFaults faults;
  std::vector<TNote> notes;
};
inline void PrintTo(const TEnding& ending, std::ostream* os) { *os << ending.name; }
std::vector<TEnding> EndingCases();
std::string EndingName(const ::testing::TestParamInfo<TEnding>& param);

}  // namespace vortel::test
