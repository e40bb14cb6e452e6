// The port list: USB serial ports from a sysfs tree and the natural order of
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/fake_sysfs.h"
#include "frontend/uPortList.h"
#include "link/uAdapterLatency.h"

namespace vortel::test {
namespace {

using TNames = std::vector<std::string>;

TEST(PortList, UsbPortsListedInNaturalOrder) {
  TFakeSysfs sysfs;
  sysfs.AddUsbTty("ttyUSB10");
  sysfs.AddPlatformTty("ttyS0");
  sysfs.AddUsbTty("ttyUSB2", "usb3");
  sysfs.AddVirtualTty("tty0");
  sysfs.AddUsbTty("ttyACM0", "usb2");
  sysfs.AddUsbTty("ttyUSB0");
  EXPECT_EQ(GetComPortList(sysfs.Root()), (TNames{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

TEST(PortList, NoUsbPortsOrNoTreeGiveAnEmptyList) {
  TFakeSysfs sysfs;
  sysfs.AddPlatformTty("ttyS0");
  sysfs.AddVirtualTty("tty1");
  EXPECT_TRUE(GetComPortList(sysfs.Root()).empty());
  EXPECT_TRUE(GetComPortList(sysfs.Root() / "missing").empty());
}

// The adapter behind a port, from the USB device the port hangs off.
TEST(PortList, UsbIdentityOfAPort) {
  TFakeSysfs sysfs;
  sysfs.AddUsbAdapter("ttyUSB4", "1a2b", "00f0", "LX-0042");
  sysfs.AddUsbAdapter("ttyACM1", "0c0d", "0e0f", "");
  sysfs.AddUsbTty("ttyUSB5");  // on a USB bus, but no descriptors to read
  sysfs.AddPlatformTty("ttyS0");
  const auto adapter = UsbIdentityOf("/dev/ttyUSB4", sysfs.Root());
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->sSerial, "LX-0042");
  EXPECT_EQ(adapter->sId, "1a2b:00f0");
  const auto noSerial = UsbIdentityOf("ttyACM1", sysfs.Root());
  ASSERT_TRUE(noSerial);
  EXPECT_EQ(noSerial->sSerial, "");
  EXPECT_EQ(noSerial->sId, "0c0d:0e0f");
  for (const std::string port : {"/dev/ttyUSB5", "/dev/ttyS0", "/dev/pts/3", "/dev/ttyUSB9", ""})
    EXPECT_FALSE(UsbIdentityOf(port, sysfs.Root())) << port;
  // Unplugged: the identity goes with the port.
  sysfs.Remove("ttyUSB4");
  EXPECT_FALSE(UsbIdentityOf("/dev/ttyUSB4", sysfs.Root()));
  EXPECT_EQ(GetComPortList(sysfs.Root()), (TNames{"/dev/ttyACM1", "/dev/ttyUSB5"}));
  // Plugged in again: the same descriptors, another device number.
  sysfs.AddUsbAdapter("ttyUSB4", "1a2b", "00f0", "LX-0042");
  const auto again = UsbIdentityOf("/dev/ttyUSB4", sysfs.Root());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sSerial, adapter->sSerial);
  EXPECT_EQ(again->sId, adapter->sId);
  EXPECT_NE(again->sBusAddress, adapter->sBusAddress);
  EXPECT_EQ(again->sBusAddress.rfind("3-", 0), 0u) << again->sBusAddress;
}

// A port named by a link, as a bench names it (/dev/serial/by-path/...,
// /dev/serial/by-id/...): the device is that of the tty the links lead to.
TEST(PortList, UsbIdentityOfAPortNamedByALink) {
  namespace fs = std::filesystem;
  TFakeSysfs sysfs;
  sysfs.AddUsbAdapter("ttyUSB4", "1a2b", "00f0", "LX-0042");
  sysfs.AddPlatformTty("ttyS0");
  const auto direct = UsbIdentityOf("/dev/ttyUSB4", sysfs.Root());
  ASSERT_TRUE(direct);
  const fs::path byPath = sysfs.AddStableLink("pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB4");
  const fs::path links = byPath.parent_path().parent_path();
  const fs::path byId = links / "by-id" / "usb-Adapter_LX-0042-if00-port0";
  fs::create_directories(byId.parent_path());
  fs::create_symlink(fs::path("..") / "by-path" / byPath.filename(), byId);  // a link to a link
  const fs::path absolute = links / "absolute";
  fs::create_symlink(sysfs.Root() / "dev" / "ttyUSB4", absolute);
  // The test hook's kind of link: named as the port, leading to a terminal
  // the tree does not list.
  fs::create_directories(links / "map");
  fs::create_symlink("/dev/pts/9", links / "map" / "ttyUSB4");
  for (const fs::path& port : {byPath, byId, absolute, links / "map" / "ttyUSB4"}) {
    const auto identity = UsbIdentityOf(port.string(), sysfs.Root());
    ASSERT_TRUE(identity) << port;
    EXPECT_EQ(*identity, *direct) << port;
  }
  const fs::path builtIn = sysfs.AddStableLink("platform-serial8250-port0", "ttyS0");
  const fs::path nowhere = sysfs.AddStableLink("pci-0000:00:14.0-usb-0:3:1.0-port0", "ttyUSB9");
  fs::create_symlink("loop", links / "loop");
  for (const fs::path& port : {builtIn, nowhere, links / "loop"})
    EXPECT_FALSE(UsbIdentityOf(port, sysfs.Root())) << port;
  // Another adapter of the same model plugged into the same USB port: the
  // link is the same, the device behind it is not.
  sysfs.Remove("ttyUSB4");
  sysfs.AddUsbAdapter("ttyUSB4", "1a2b", "00f0", "LX-0043");
  const auto swapped = UsbIdentityOf(byPath.string(), sysfs.Root());
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->sSerial, "LX-0043");
  EXPECT_NE(swapped->sBusAddress, direct->sBusAddress);
}

// The driver behind a port, and the latency timer where the driver keeps
// one (ftdi_sio), read afterwards as the port layer does; a link to the
// device names the same port.
TEST(PortList, DriverAndLatencyTimerOfAPort) {
  TFakeSysfs sysfs;
  sysfs.AddUsbAdapter("ttyUSB0", "0403", "6001", "A1");
  sysfs.SetDriver("ttyUSB0", "ftdi_sio", "16");
  sysfs.AddUsbAdapter("ttyUSB1", "0403", "6015", "B2");
  sysfs.SetDriver("ttyUSB1", "ftdi_sio", "1");
  sysfs.AddUsbAdapter("ttyACM0", "0c0d", "0e0f", "");
  sysfs.SetDriver("ttyACM0", "cdc_acm");
  sysfs.AddUsbAdapter("ttyUSB2", "0403", "6001", "C3");
  sysfs.SetDriver("ttyUSB2", "ftdi_sio", "fast");
  sysfs.AddUsbTty("ttyUSB5");

  EXPECT_EQ(UsbIdentityOf("/dev/ttyUSB0", sysfs.Root())->sDriver, "ftdi_sio");
  EXPECT_EQ(UsbIdentityOf("ttyACM0", sysfs.Root())->sDriver, "cdc_acm");
  EXPECT_EQ(SysfsLatency("/dev/ttyUSB0", sysfs.Root()), (TAdapterLatency{16, TLatencySource::Sysfs}));
  EXPECT_EQ(SysfsLatency("ttyUSB1", sysfs.Root()), (TAdapterLatency{1, TLatencySource::Sysfs}));
  for (const char* pPort : {"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB5", "/dev/pts/3", ""})
    EXPECT_FALSE(SysfsLatency(pPort, sysfs.Root())) << pPort;

  // A link such as /dev/serial/by-id/... leads to the port's device.
  const auto dir = sysfs.Root() / "dev";
  std::filesystem::create_directories(dir / "serial");
  std::ofstream(dir / "ttyUSB0").put('\n');
  std::filesystem::create_symlink(dir / "ttyUSB0", dir / "serial" / "usb-adapter-A1-if00-port0");
  EXPECT_EQ(SysfsLatency((dir / "serial" / "usb-adapter-A1-if00-port0").string(), sysfs.Root()),
            (TAdapterLatency{16, TLatencySource::Sysfs}));
}

TEST(NaturalLess, DigitRunsCompareByValue) {
  const std::vector<std::pair<std::string, std::string>> ordered = {
      {"ttyUSB2", "ttyUSB10"}, {"ttyACM9", "ttyUSB0"}, {"ttyUSB", "ttyUSB0"}, {"a9b", "a10a"}, {"x01y", "x2"}};
  for (const auto& [a, b] : ordered) {
    EXPECT_TRUE(NaturalLess(a, b)) << a << " < " << b;
    EXPECT_FALSE(NaturalLess(b, a)) << b << " < " << a;
  }
  // Leading zeros do not make a number larger: neither comes first.
  EXPECT_FALSE(NaturalLess("ttyUSB02", "ttyUSB2"));
  EXPECT_FALSE(NaturalLess("ttyUSB2", "ttyUSB02"));
  EXPECT_FALSE(NaturalLess("ttyUSB2", "ttyUSB2"));
}

}  // namespace
}  // namespace vortel::test
