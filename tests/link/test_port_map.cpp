// The rule that picks the virtual COM ports out of a serial port map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/uPortMap.h"

namespace vortel::test {
namespace {

using TNames = std::vector<std::string>;

struct TMapCase {
  const char* name;
  TSerialPortMap map;
  TNames ports;
};
void PrintTo(const TMapCase& c, std::ostream* os) { *os << c.name; }

class VirtualComPortsTest : public ::testing::TestWithParam<TMapCase> {};

TEST_P(VirtualComPortsTest, Ports) { EXPECT_EQ(VirtualComPorts(GetParam().map), GetParam().ports); }

INSTANTIATE_TEST_SUITE_P(
    Map, VirtualComPortsTest,
    ::testing::Values(
        TMapCase{"BuiltInLeftOut", {{"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM5"}}, {"COM5"}},
        TMapCase{"PrefixIgnoresCase", {{"\\DEVICE\\vcp3", "COM7"}, {"\\dEvIcE\\VcP", "COM8"}}, {"COM7", "COM8"}},
        TMapCase{"PrefixOnlyAtTheStart",
                 {{"\\Device\\Serial1\\device\\vcp", "COM9"}, {" \\device\\vcp1", "COM4"}},
                 {}},
        TMapCase{"ShorterThanThePrefix", {{"\\device\\vc", "COM2"}, {"", "COM3"}}, {}},
        // Only A to Z are folded: a dotted capital I is no "i".
        TMapCase{"OnlyAsciiLettersFold",
                 {{"\\DEV\xC4\xB0"
                   "CE\\VCP0",
                   "COM6"}},
                 {}},
        TMapCase{"MapOrderKept",
                 {{"\\Device\\VCP1", "COM8"}, {"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM3"}},
                 {"COM8", "COM3"}},
        TMapCase{"EmptyMap", {}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vortel::test
