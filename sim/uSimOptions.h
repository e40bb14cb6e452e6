// The command line of vortel-logger-sim: the device identity, the faults and
// how the simulator serves.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/uFaultSchedule.h"
#include "sim/uLoggerSim.h"
#include "sim/uPtyServer.h"

namespace vortel::sim {

struct TSimOptions {
  TDeviceIdentity identity;
  TFaults faults;
  TFaultSchedule schedule;  // read from the file of --fault-schedule
  TServerOptions server;  // pLog is left to the caller
  std::string sDump;      // write the flash here at the end; empty: no dump
  std::string sLog;       // log every frame and reply here; empty: no log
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
