#include "support/fake_sysfs.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace vortel::test {

namespace fs = std::filesystem;

TFakeSysfs::TFakeSysfs() {
  std::string pattern = (fs::temp_directory_path() / "vortel-sysfs-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FRoot = pattern;
  fs::create_directories(FRoot / "class" / "tty");
}

TFakeSysfs::~TFakeSysfs() {
  std::error_code ec;
  fs::remove_all(FRoot, ec);
}

void TFakeSysfs::AddTty(const fs::path& deviceDir, const std::string& name, bool bDeviceLink) {
  const fs::path ttyDir = deviceDir / "tty" / name;
  fs::create_directories(ttyDir);
  // Relative links, as the kernel makes them.
  if (bDeviceLink) fs::create_directory_symlink(fs::path("..") / "..", ttyDir / "device");
  fs::create_directory_symlink(fs::relative(ttyDir, FRoot / "class" / "tty"), FRoot / "class" / "tty" / name);
}

void TFakeSysfs::AddUsbTty(const std::string& name, const std::string& bus) {
  AddTty(FRoot / "devices" / "pci0000:00" / "0000:00:14.0" / bus / "1-2" / "1-2:1.0" / name, name, true);
}

void TFakeSysfs::AddPlatformTty(const std::string& name) {
  AddTty(FRoot / "devices" / "platform" / "serial8250" / name, name, true);
}

void TFakeSysfs::AddVirtualTty(const std::string& name) { AddTty(FRoot / "devices" / "virtual", name, false); }

void TFakeSysfs::AddUsbAdapter(const std::string& name, const std::string& vendor, const std::string& product,
                               const std::string& serial) {
  const fs::path device = FRoot / "devices" / "pci0000:00" / "0000:00:14.0" / "usb3" / ("3-" + name);
  fs::create_directories(device);
  std::ofstream(device / "idVendor") << vendor << "\n";
  std::ofstream(device / "idProduct") << product << "\n";
  if (!serial.empty()) std::ofstream(device / "serial") << serial << "\n";
  std::ofstream(device / "busnum") << "3\n";
  std::ofstream(device / "devnum") << ++FnDevices << "\n";
  AddTty(device / ("3-" + name + ":1.0") / name, name, true);
}

void TFakeSysfs::Remove(const std::string& name) {
  // The tty's folder goes with its entry, as the kernel takes both away.
  const fs::path entry = FRoot / "class" / "tty" / name;
  std::error_code ec;
  const fs::path ttyDir = fs::canonical(entry, ec);
  fs::remove(entry);
  if (!ec) fs::remove_all(ttyDir);
}

}  // namespace vortel::test
