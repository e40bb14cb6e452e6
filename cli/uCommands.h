// The commands of vortel-fwupdate-cli: ports, firmware, update, station
// and records. Each returns the exit status.
#pragma once

#include "cli/uCliOptions.h"

namespace vortel::cli {

int RunPorts(const TCommandLine& line);
int RunFirmware(const TCommandLine& line);
// Runs the event loop of the QCoreApplication that must exist.
int RunUpdate(const TCommandLine& line);
int RunStation(const TCommandLine& line);
int RunRecords(const TCommandLine& line);

// Parses the arguments and runs the command; messages for a command line
// that cannot be used go to standard error.
int RunCommandLine(const QStringList& args);

}  // namespace vortel::cli
