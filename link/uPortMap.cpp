/*
 * Filters the port map in one pass; duplicates stay, and no match gives an empty list.
 */
#include "link/uPortMap.h"

#include <string_view>

#include "link/uAscii.h"

namespace vortel {
namespace {

// Stops before the number, so \Device\VCP0 and \Device\VCP12 both match.
constexpr std::string_view cVIRTUAL_PORT_PREFIX = "\\device\\vcp";

bool IsVirtualComPort(std::string_view sDevice) { return StartsWithIgnoringCase(sDevice, cVIRTUAL_PORT_PREFIX); }

}  // namespace

std::vector<std::string> VirtualComPorts(const TSerialPortMap& serialMap) {
  std::vector<std::string> ports;
  for (const auto& [sDevice, sPort] : serialMap)
    if (IsVirtualComPort(sDevice)) ports.push_back(sPort);
  return ports;
}

}  // namespace vortel
