// The command line of vortel-logger-sim: the device identity, the faults and
// how the simulator serves.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/uAdapterStage.h"
#include "sim/uFaultSchedule.h"
#include "sim/uLoggerSim.h"

namespace vortel::sim {

// How the program serves the logger on its pseudo-terminal.
struct TServerOptions {
  std::int32_t iBaud = 0;          // pace every byte as a line at this rate; 0: no pacing
  bool bExitAfterRestart = false;  // end once the controller has restarted
  std::ostream* pLog = nullptr;    // every frame and reply in hex, one per line
  // Serve through a USB adapter of this policy: it holds the bytes to the
  // host and hands them on in packets, and every open of the terminal is
  // logged as the RTS pulse it gives on Linux. None: bytes go straight on.
  std::optional<TAdapterPolicy> adapter;
};

struct TSimOptions {
  TDeviceIdentity identity;
  TFaults faults;
  TFaultSchedule schedule;  // read from the file of --fault-schedule
  TServerOptions server;    // pLog is left to the caller
  std::string sDump;        // write the flash here at the end; empty: no dump
  std::string sLog;         // log every frame and reply here; empty: no log
  bool bHelp = false;
  bool bVersion = false;
};

// A command line that cannot be used; what() says why.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws EUsageError for an unknown option, a missing or invalid value, or
// an argument that is no option.
TSimOptions ParseOptions(int argc, char* argv[]);

void PrintHelp(std::ostream& out);

// The options that make the program simulate that device with those faults:
// what ParseOptions reads back into the same identity and faults.
std::vector<std::string> OptionArgs(const TDeviceIdentity& identity, const TFaults& faults);

}  // namespace vortel::sim
