#include "link/uPortMap.h"

#include <string_view>

namespace vortel {
namespace {

constexpr std::string_view cVIRTUAL_PORT_PREFIX = "\\device\\vcp";

// Only A to Z: the rule is the same whatever the system's locale.
char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool IsVirtualComPort(std::string_view sDevice) {
  if (sDevice.size() < cVIRTUAL_PORT_PREFIX.size()) return false;
  for (std::size_t i = 0; i < cVIRTUAL_PORT_PREFIX.size(); ++i)
    if (LowerAscii(sDevice[i]) != cVIRTUAL_PORT_PREFIX[i]) return false;
  return true;
}

}  // namespace

std::vector<std::string> VirtualComPorts(const TSerialPortMap& serialMap) {
  std::vector<std::string> ports;
  for (const auto& [sDevice, sPort] : serialMap)
    if (IsVirtualComPort(sDevice)) ports.push_back(sPort);
  return ports;
}

}  // namespace vortel
