// Where the bench finds its ports: the port list (from another sysfs tree
// when the tests say so) and the path each listed port is opened by.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontend/uPortList.h"

namespace vortel::cli {

// Test hook, not meant for users: a folder of links named as listed ports
// (ttyUSB0, ...) that lead to the terminals to open instead, such as those
// of simulated loggers. With it, the station also looks at the port list
// every cSTATION_POLL rather than waiting for udev alone.
inline constexpr const char* cPORT_MAP_VARIABLE = "VORTEL_PORT_MAP";
// Environment variable that points the port list at another sysfs tree, so
// that tests can list ports that are not there. Not meant for users.
inline constexpr const char* cSYSFS_ROOT_VARIABLE = "VORTEL_SYSFS_ROOT";

// The sysfs tree the port list reads: VORTEL_SYSFS_ROOT when set, else /sys.
std::filesystem::path SysfsRoot();
std::vector<std::string> ListedPorts();

// The path to open for a listed port: the port itself, or its link in the
// test hook's folder when there is one.
std::string OpenPath(const std::string& sPort);

// The USB adapter of a port, from the sysfs tree above.
std::optional<TUsbIdentity> UsbIdentity(const std::string& sPort);

// The same string for two names of one port ("ttyUSB0", "/dev/ttyUSB0",
// a link to it), to find a port given twice.
std::string PortKey(const std::string& sPort);

}  // namespace vortel::cli
