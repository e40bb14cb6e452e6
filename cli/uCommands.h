// The three commands of vortel-fwupdate-cli. Each returns the exit status.
#pragma once

#include "cli/uCliOptions.h"

namespace vortel::cli {

// Environment variable that points the port list at another sysfs tree, so
// that tests can list ports that are not there. Not meant for users.
inline constexpr const char* cSYSFS_ROOT_VARIABLE = "VORTEL_SYSFS_ROOT";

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
