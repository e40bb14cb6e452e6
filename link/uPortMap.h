// The system's serial port map, and the notice that a serial port arrived or
// went away.
//
// Windows keeps its serial ports in the registry key
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM: one value per port, its
// name the kernel's device name (\Device\VCP0), its data the name programs
// open the port by (COM5). The port list shows the virtual COM ports only:
// those whose device name begins with "\device\vcp", letter case aside.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vortel {

// (device name, port name) pairs in the map's enumeration order.
using TSerialPortMap = std::vector<std::pair<std::string, std::string>>;

// The port names of the map's virtual COM ports, in the map's order: the
// device name, with A to Z lower-cased, begins with "\device\vcp".
std::vector<std::string> VirtualComPorts(const TSerialPortMap& serialMap);

#if defined(_WIN32)
// The system's map, only read (the key is never created); empty when the key
// does not open. Names and data are UTF-8; a value whose data is not text
// is left out.
TSerialPortMap ReadSerialPortMap();

// True when a WM_DEVICECHANGE message with these parameters announces the
// arrival (DBT_DEVICEARRIVAL) or removal (DBT_DEVICEREMOVECOMPLETE) of a
// serial port (DBT_DEVTYP_PORT). The device header lParam points to is read
// for those two events only.
bool IsPortChange(std::uintptr_t wParam, std::intptr_t lParam);
#endif

}  // namespace vortel
