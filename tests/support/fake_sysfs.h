// A sysfs tree in a temporary folder, with the tty entries a test asks for,
// laid out as the kernel does: /class/tty/<name> links to the tty's folder
// under /devices, whose "device" link leads to the device it belongs to.
#pragma once

#include <filesystem>
#include <string>

namespace vortel::test {

class TFakeSysfs {
 public:
  TFakeSysfs();
  ~TFakeSysfs();
  TFakeSysfs(const TFakeSysfs&) = delete;
  TFakeSysfs& operator=(const TFakeSysfs&) = delete;

  // A port of a USB serial adapter or modem, on that bus.
  void AddUsbTty(const std::string& name, const std::string& bus = "usb1");
  // A built-in port: its device sits on the platform bus.
  void AddPlatformTty(const std::string& name);
  // A virtual terminal: no device at all.
  void AddVirtualTty(const std::string& name);
  // A port of a USB device of its own with these descriptors (vendor and
  // product as four hex digits; an empty serial: the device has none). Each
  // device added gets the next device number on its bus, as one plugged in
  // does.
  void AddUsbAdapter(const std::string& name, const std::string& vendor, const std::string& product,
                     const std::string& serial);
  // The port is unplugged: its class entry and its tty folder go; it may be
  // added again.
  void Remove(const std::string& name);

  const std::filesystem::path& Root() const { return FRoot; }

 private:
  void AddTty(const std::filesystem::path& deviceDir, const std::string& name, bool bDeviceLink);

  std::filesystem::path FRoot;
  int FnDevices = 0;
};

}  // namespace vortel::test
