#include "frontend/uPortList.h"

#include "link/uPortMap.h"

namespace vortel {

std::vector<std::string> GetComPortList() { return VirtualComPorts(ReadSerialPortMap()); }

std::vector<std::string> GetComPortList(const std::filesystem::path&) { return GetComPortList(); }

// The ports of the serial port map carry no USB identity here.
std::optional<TUsbIdentity> UsbIdentityOf(const std::string&, const std::filesystem::path&) { return std::nullopt; }

std::optional<TUsbIdentity> UsbIdentityOf(const std::string&) { return std::nullopt; }

}  // namespace vortel
