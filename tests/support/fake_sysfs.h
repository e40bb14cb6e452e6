// A sysfs tree in a temporary folder, with the tty entries a test asks for,
// laid out as the kernel does: /class/tty/<name> links to the tty's folder
// under /devices, whose "device" link leads to the device it belongs to.
// It counts the port list's scans: every time a program opens /class/tty
// to list it, so that a test can wait until a program has seen a change
// rather than sleep.
#pragma once

#include <chrono>
#include <cstddef>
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
  // The port's device is bound to that driver (ftdi_sio, cdc_acm, ...), as
  // its "driver" link says; with a latency, the device carries ftdi_sio's
  // latency_timer attribute holding it.
  void SetDriver(const std::string& name, const std::string& driver, const std::string& latencyTimer = {});
  // The port is unplugged: its class entry and its tty folder go; it may be
  // added again.
  void Remove(const std::string& name);

  // A stable name for the port, as udev makes it: a link in the tree's own
  // dev/serial/by-path that leads to ../../name (a path in the tree that
  // need not exist). Given again, the link leads to the name now given.
  // Returns the link's path.
  std::filesystem::path AddStableLink(const std::string& link, const std::string& name);

  const std::filesystem::path& Root() const { return FRoot; }

  // How often /class/tty was opened so far (the list read once more).
  std::size_t Scans();
  // Waits until Scans() reaches n; false when it did not in time. A change
  // made before a scan began is seen by it: after a change, a program has
  // seen it once two more scans began (the first may have begun before).
  bool WaitForScans(std::size_t n, std::chrono::milliseconds maxWait);

 private:
  void AddTty(const std::filesystem::path& deviceDir, const std::string& name, bool bDeviceLink);
  // Counts the openings reported so far; waits up to maxWait for one.
  void ReadEvents(std::chrono::milliseconds maxWait);

  std::filesystem::path FRoot;
  int FfdWatch = -1;  // inotify on /class/tty
  std::size_t FnScans = 0;
  int FnDevices = 0;
};

}  // namespace vortel::test
