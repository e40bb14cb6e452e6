#include <algorithm>
#include <fstream>
#include <regex>
#include <system_error>
#include <vector>

#include "frontend/uPortList.h"

namespace vortel {
namespace {

const std::filesystem::path cSYSFS_ROOT = "/sys";
const std::filesystem::path cDEVICE_DIR = "/dev";
// Links followed from a port's name at most, as the kernel follows them.
constexpr int cMAX_LINKS = 40;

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

// The first line of a sysfs attribute file; empty when there is none.
std::string Attribute(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string value;
  std::getline(in, value);
  return value;
}

// The identity of the USB device whose sysfs folder dir is; none when dir
// carries no vendor and product ids, so is no USB device.
std::optional<TUsbIdentity> UsbDeviceAt(const std::filesystem::path& dir) {
  const std::string vendor = Attribute(dir / "idVendor");
  const std::string product = Attribute(dir / "idProduct");
  if (vendor.empty() || product.empty()) return std::nullopt;
  return TUsbIdentity{Attribute(dir / "serial"), vendor + ":" + product,
                      Attribute(dir / "busnum") + "-" + Attribute(dir / "devnum")};
}

// The names a port goes by: the one given, then the name each link leads
// to, link after link. A bench names a port by a stable link such as
// /dev/serial/by-id/usb-...-if00-port0 or /dev/serial/by-path/...-port0,
// which leads to the kernel's name, ttyUSB0. A name that is not a path is a
// device in /dev, as the port layer opens it. A link that leads nowhere
// still names its target.
std::vector<std::filesystem::path> PortNames(const std::string& sPort) {
  std::filesystem::path path(sPort);
  if (sPort.find('/') == std::string::npos) path = cDEVICE_DIR / path;
  std::vector<std::filesystem::path> names{path};
  for (int n = 0; n < cMAX_LINKS; ++n) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) break;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    names.push_back(path);
  }
  return names;
}

// The port's entry in the tree's tty class: that of the last of its names
// that the kernel lists as a tty, so the device the links end at. Empty
// when none is listed.
std::filesystem::path TtyEntryOf(const std::string& sPort, const std::filesystem::path& sysfsRoot) {
  const std::vector<std::filesystem::path> names = PortNames(sPort);
  for (std::size_t i = names.size(); i-- > 0;) {
    const std::filesystem::path& name = names[i];
    if (!name.has_filename()) continue;
    std::filesystem::path entry = sysfsRoot / "class" / "tty" / name.filename();
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(entry, ec))) return entry;
  }
  return {};
}

}  // namespace

std::optional<TUsbIdentity> UsbIdentityOf(const std::string& sPort, const std::filesystem::path& sysfsRoot) {
  if (sPort.empty()) return std::nullopt;
  const std::filesystem::path ttyEntry = TtyEntryOf(sPort, sysfsRoot);
  if (ttyEntry.empty() || !OnUsbBus(ttyEntry)) return std::nullopt;
  std::error_code ec;
  const auto root = std::filesystem::canonical(sysfsRoot, ec);
  if (ec) return std::nullopt;
  // The tty's device is the driver's: the usb-serial port (ftdi_sio, ...)
  // or the interface itself (cdc_acm).
  const auto driver = std::filesystem::canonical(ttyEntry / "device" / "driver", ec);
  const std::string sDriver = ec ? std::string{} : driver.filename().string();
  // The interface the tty hangs off sits below the USB device, which is the
  // first folder upwards that carries the vendor and product ids.
  for (auto dir = std::filesystem::canonical(ttyEntry / "device", ec); !ec && dir != root && dir.has_relative_path();
       dir = dir.parent_path()) {
    if (auto identity = UsbDeviceAt(dir)) {
      identity->sDriver = sDriver;
      return identity;
    }
  }
  return std::nullopt;
}

std::vector<std::string> GetComPortList(const std::filesystem::path& sysfsRoot) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(sysfsRoot / "class" / "tty", ec)) {
    if (OnUsbBus(entry.path())) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  std::vector<std::string> ports;
  ports.reserve(names.size());
  for (const auto& name : names) ports.push_back((cDEVICE_DIR / name).string());
  return ports;
}

std::vector<std::string> GetComPortList() { return GetComPortList(cSYSFS_ROOT); }

std::optional<TUsbIdentity> UsbIdentityOf(const std::string& sPort) { return UsbIdentityOf(sPort, cSYSFS_ROOT); }

}  // namespace vortel
