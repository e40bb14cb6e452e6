// The port list: USB serial ports from a sysfs tree, the virtual COM ports of
// a Windows serial port map, and the natural order of names.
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

struct TMapCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> map;
  TNames ports;
};
void PrintTo(const TMapCase& c, std::ostream* os) { *os << c.name; }

class VirtualComPortsTest : public ::testing::TestWithParam<TMapCase> {};

TEST_P(VirtualComPortsTest, Ports) { EXPECT_EQ(VirtualComPorts(GetParam().map), GetParam().ports); }

INSTANTIATE_TEST_SUITE_P(
    Map, VirtualComPortsTest,
    ::testing::Values(TMapCase{"BuiltInLeftOut", {{"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM5"}}, {"COM5"}},
                      TMapCase{"PrefixIgnoresCase", {{"\\DEVICE\\vcp3", "COM7"}}, {"COM7"}},
                      TMapCase{"PrefixOnlyAtTheStart", {{"\\Device\\Serial1\\device\\vcp", "COM9"}}, {}},
                      TMapCase{"MapOrderKept",
                               {{"\\Device\\VCP1", "COM8"}, {"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM3"}},
                               {"COM8", "COM3"}},
                      TMapCase{"EmptyMap", {}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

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
