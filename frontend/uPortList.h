// The serial ports present on this machine, as the port box lists them.
//
// On Linux these are the USB serial ports: the entries of /sys/class/tty
// whose device sits on a USB bus, named as /dev/ttyUSB0 or /dev/ttyACM0 and
// sorted naturally (ttyUSB2 before ttyUSB10). Built-in ports are left out.
// On Windows they are the virtual COM ports of the system's serial port map,
// in the map's order (link/uPortMap.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vortel {

std::vector<std::string> GetComPortList();

// The Linux list read from a sysfs tree rooted elsewhere (for tests).
std::vector<std::string> GetComPortList(const std::filesystem::path& sysfsRoot);

// The USB device a port belongs to, as its descriptors name it, so that an
// update can be traced to the adapter it went through.
struct TUsbIdentity {
  std::string sSerial;  // the serial number string; empty when it has none
  std::string sId;      // "vendor:product", four hex digits each
  // "bus-device": the numbers the device got when it was plugged in. A
  // device unplugged and plugged in again gets another device number, so a
  // port that went away and came back tells here.
  std::string sBusAddress = {};
  // The kernel driver of the port's device (ftdi_sio, cp210x, ch341,
  // pl2303, cdc_acm, ...); empty when it cannot be told.
  std::string sDriver = {};

  bool operator==(const TUsbIdentity&) const = default;
};

// The USB device of the port (a device path, a name such as "ttyUSB0", or a
// link to the device such as /dev/serial/by-id/..., followed to the tty it
// leads to), read from the sysfs tree; none when the port is no USB device.
// Every look-up of a port's device goes through here, so that each names a
// port alike however it was given. On Windows the tree is not read: the
// port (a name such as "COM5") is looked up among the system's ports and its
// USB device found above it (UsbIdentityFromDeviceId).
std::optional<TUsbIdentity> UsbIdentityOf(const std::string& sPort, const std::filesystem::path& sysfsRoot);
// The same from this system's own tree.
std::optional<TUsbIdentity> UsbIdentityOf(const std::string& sPort);

// The identity in a Windows device instance ID of a USB device,
// "USB\VID_1A2B&PID_00F0\LX-0042" (the vendor and product, an interface of a
// composite device as "&MI_00", then the serial number); none when the ID is
// no USB device's. Windows makes up the last part, with '&' in it, for a
// device without a serial number: the serial is empty then.
std::optional<TUsbIdentity> UsbIdentityFromDeviceId(const std::string& sDeviceId);

// "ttyUSB2" before "ttyUSB10": runs of digits compare by their value.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace vortel
