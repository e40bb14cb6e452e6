// Fault schedules led by coverage: the input is a case of the fault
// campaign (the logger, the image, a Cancel; tests/faults/fault_case.h)
// and its fault schedule, five or six bytes a fault. The whole update runs
// against the simulated logger, repeated as the front ends repeat it, and
// every invariant of the campaign must hold; a violation prints the case
// with its schedule in the text form vortel-logger-sim --fault-schedule
// reads, and aborts, so that libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "faults/fault_case.h"
#include "faults/fault_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortel::faults;
  const TFaultCase c = DecodeCase(data, size);
  const TCaseResult result = RunCase(c);
  // A forged reply (a misaligned window that passed the CRC, a plain reply
  // sent again in place of a lost one) is a reply to any host: not a
  // finding.
  if (!result.violations.empty() && !result.bForged) {
    for (const auto& violation : result.violations) std::fprintf(stderr, "VIOLATION: %s\n", violation.c_str());
    std::fprintf(stderr, "%s", CaseText(c).c_str());
    std::abort();
  }
  return 0;
}
