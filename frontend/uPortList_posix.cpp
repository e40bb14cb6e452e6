#include <algorithm>
#include <regex>
#include <system_error>

#include "frontend/uPortList.h"

namespace vortel {
namespace {

const std::filesystem::path cSYSFS_ROOT = "/sys";
const std::filesystem::path cDEVICE_DIR = "/dev";

// A tty sits on a USB bus when its device's real path passes through a USB
// bus (usb1, usb2, ...), as USB serial adapters and modems do.
bool OnUsbBus(const std::filesystem::path& ttyEntry) {
  static const std::regex cUSB_BUS("usb[0-9]+");
  std::error_code ec;
  const auto device = std::filesystem::canonical(ttyEntry / "device", ec);
  if (ec) return false;
  return std::any_of(device.begin(), device.end(),
                     [](const std::filesystem::path& part) { return std::regex_match(part.string(), cUSB_BUS); });
}

}  // namespace

std::vector<std::string> GetComPortList(const std::filesystem::path& sysfsRoot) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(sysfsRoot / "class" / "tty", ec)) {
    if (OnUsbBus(entry.path())) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  std::vector<std::string> ports;
  for (const auto& name : names) ports.push_back((cDEVICE_DIR / name).string());
  return ports;
}

std::vector<std::string> GetComPortList() { return GetComPortList(cSYSFS_ROOT); }

}  // namespace vortel
