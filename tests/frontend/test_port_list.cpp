// The port list: USB serial ports from a sysfs tree and the natural order of
// names.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_sysfs.h"
#include "frontend/uPortList.h"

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
