// Runs one case of the fault campaign as a user's session would: the update
// worker against the simulated logger on the in-process line at 9600 baud,
// on the line's own clock, repeated as the front ends repeat a run (after
// "no answer" 1.5 s later, after a programming failure at once, at most
// cMAX_REPEATS times). A firmware file is written out and loaded the way
// the programs load it (PrepareFirmware), which may refuse it before any
// run: then nothing may have been sent, the refusal must say why, and the
// file must be one no controller of the case could have been updated with.
// Then checks what must hold after every run:
//   - each worker posts exactly one final notification, and posts it last;
//   - the session ends with 0 exactly when the controller holds exactly the
//     image made for it and was told to restart (a failure is allowed only
//     while the worker was still waiting to hear the restart's last frame);
//   - any other end is a defined result code with a text of its own;
//   - nothing is sent to the controller of an image that fails its check;
//   - the session ends within a bound of simulated time.
// A session in which the host took a misaligned window (stray bytes, parts
// of two replies) that passed the CRC is marked forged: such 8 bytes, with
// nothing after them, are a reply as far as any host can tell, and the CRC
// lets one in 256 through. So is one in which it took an earlier frame's
// reply sent again in place of its frame's own, lost, from a logger whose
// replies are plain: every acknowledgement is the same 8 bytes, so that
// replay is a reply to any host. Their violations are counted apart.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "faults/fault_case.h"
#include "sim/uSimPort.h"

namespace vortel::faults {

// As the command line repeats a run in a script.
inline constexpr int cMAX_REPEATS = 3;
// The result of a session whose firmware file was refused when it was
// loaded, as the programs load it, before any port was opened.
inline constexpr std::int32_t cREFUSED_AT_LOAD = -1;

struct TCaseResult {
  // 0: completed; a result code; cEX_NO_ANSWER: the repeats ran out;
  // cREFUSED_AT_LOAD: the firmware file was refused when it was loaded.
  std::int32_t iResult = 0;
  int nRuns = 0;
  std::vector<std::string> violations;
  bool bForged = false;  // the host took a forged reply (see above)
  std::chrono::nanoseconds lineTime{0};
  // Faults whose frame the logger reached, by kind.
  std::array<std::uint64_t, sim::cFAULT_KINDS> faults{};
  sim::TReplyWindows windows;
  // With a trace: every notification, at the logger's frame count.
  std::vector<std::string> trace;
};

TCaseResult RunCase(const TFaultCase& c, bool bTrace = false);

// Totals over many cases.
class TCampaign {
 public:
  void Add(const TCaseResult& result);
  std::uint64_t Cases() const { return FnCases; }
  // Cases with a violation, not counting those with a forged reply.
  std::uint64_t Violations() const { return FnViolations; }
  // Cases, runs, results, faults by kind, whole replies read, violations.
  void Print(std::ostream& out, double seconds) const;

 private:
  std::uint64_t FnCases = 0;
  std::uint64_t FnRuns = 0;
  std::uint64_t FnViolations = 0;
  std::uint64_t FnForgedViolations = 0;
  std::map<std::int32_t, std::uint64_t> FResults;
  std::array<std::uint64_t, sim::cFAULT_KINDS> FFaults{};
  sim::TReplyWindows FWindows;
};

}  // namespace vortel::faults
