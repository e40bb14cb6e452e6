// The simulator program built with the tests, started as a child process for
// the tests and benchmarks that drive an updater against it: the device and
// faults as its options, the terminal to open from its first line, stopped
// with a signal, its flash dump read back.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sim/uLoggerSim.h"
#include "support/process.h"

namespace vortel::test {

// When set, every simulator started for a device serves it through a USB
// adapter of this policy (vortel-logger-sim --adapter), so that the
// whole-update tests can be run through one: e.g.
// VORTEL_SIM_ADAPTER=latency-timer:1 ctest -L e2e.
inline constexpr const char* cSIM_ADAPTER_VARIABLE = "VORTEL_SIM_ADAPTER";

class TSimLauncher {
 public:
  static constexpr std::chrono::seconds cDEFAULT_WAIT{10};

  // The path of the simulator program.
  static const char* Program();

  // Simulates that device with those faults; extra options follow theirs.
  explicit TSimLauncher(const sim::TDeviceIdentity& device, const sim::TFaults& faults = {},
                        const std::vector<std::string>& extra = {});
  // Started with exactly these options.
  explicit TSimLauncher(std::vector<std::string> options);

  bool Started() const { return FProcess.Started(); }

  // The first line it prints: the terminal to open; empty when none came in
  // time. Read once, then kept.
  const std::string& SlavePath(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);

  void Signal(int iSignal) const { FProcess.Signal(iSignal); }
  // The exit status, or none if it did not end normally in time.
  std::optional<int> Wait(std::chrono::milliseconds maxWait = cDEFAULT_WAIT) { return FProcess.Wait(maxWait); }
  // SIGTERM, then Wait: the simulator writes its dump and log on the way out.
  std::optional<int> Stop(std::chrono::milliseconds maxWait = cDEFAULT_WAIT) { return FProcess.Stop(maxWait); }

  // What it printed on standard output (after the first line, if that was
  // read) and on standard error, until it closed them or the wait ran out.
  std::string Out(std::chrono::milliseconds maxWait = cDEFAULT_WAIT) { return FProcess.Out(maxWait); }
  std::string Err(std::chrono::milliseconds maxWait = cDEFAULT_WAIT) { return FProcess.Err(maxWait); }

  // The flash dump of its --dump option as the file holds it (after Stop);
  // none without the option or the file.
  std::optional<std::string> Dump() const;

 private:
  std::vector<std::string> FOptions;
  TProcess FProcess;
  std::optional<std::string> FsSlavePath;
};

}  // namespace vortel::test
