// The serial ports present on this machine, as the port box lists them.
//
// On Linux these are the USB serial ports: the entries of /sys/class/tty
// whose device sits on a USB bus, named as /dev/ttyUSB0 or /dev/ttyACM0 and
// sorted naturally (ttyUSB2 before ttyUSB10). Built-in ports are left out.
// On Windows they are the virtual COM ports of the system's serial port map,
// in the map's order (link/uPortMap.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vortel {

std::vector<std::string> GetComPortList();

// The Linux list read from a sysfs tree rooted elsewhere (for tests).
std::vector<std::string> GetComPortList(const std::filesystem::path& sysfsRoot);

// "ttyUSB2" before "ttyUSB10": runs of digits compare by their value.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace vortel
