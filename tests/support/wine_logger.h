// A simulated logger behind a COM port, for the Windows tests under Wine.
//
// The simulator program serves on a pseudo-terminal, which only the Linux
// side has: the broker there (tests/wine/sim_broker.cpp) starts it with the
// options asked for and links its terminal into the Wine prefix as a COM
// port, so that the test reaches it through the real Win32 port layer. The
// broker is found through the file that VORTEL_SIM_BROKER names (its TCP
// port), which CTest sets up. Ending this object ends the simulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/uLoggerSim.h"

namespace vortel::test {

class TWineLogger {
 public:
  // Simulates that device with those faults; extra options follow theirs.
  explicit TWineLogger(const sim::TDeviceIdentity& device, const sim::TFaults& faults = {},
                       const std::vector<std::string>& extra = {});
  ~TWineLogger();
  TWineLogger(const TWineLogger&) = delete;
  TWineLogger& operator=(const TWineLogger&) = delete;

  // The COM port, e.g. "COM34"; empty when the simulator did not start.
  const std::string& Port() const { return FsPort; }
  // Why it did not start, or why Stop failed.
  const std::string& Error() const { return FsError; }

  // Ends the simulator (as SIGTERM does: it writes its flash dump on the
  // way out); its exit status, none when it did not end normally. Safe to
  // call during a run: the port then goes away under the test.
  std::optional<int> Stop();
  // The flash dump that the simulator wrote when it ended; none before
  // Stop or without one.
  const std::optional<std::string>& Dump() const { return FDump; }

 private:
  bool Send(const std::string& sText);
  // Receives what has come (waiting for something); false when closed.
  bool Receive();
  std::optional<std::string> ReadLine();
  std::optional<std::string> ReadBytes(std::size_t nBytes);

  std::uintptr_t FSocket;
  std::string FBuffer;
  std::string FsPort;
  std::string FsError;
  std::optional<std::string> FDump;
  bool FbStopped = false;
};

}  // namespace vortel::test
