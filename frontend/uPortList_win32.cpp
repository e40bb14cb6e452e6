#include "frontend/uPortList.h"

#include "link/uPortMap.h"

namespace vortel {

std::vector<std::string> GetComPortList() { return VirtualComPorts(ReadSerialPortMap()); }

std::vector<std::string> GetComPortList(const std::filesystem::path&) { return GetComPortList(); }

}  // namespace vortel
