// The USB identity in a Windows device instance ID: the vendor, the product
// and the serial number, or none for a device that is no USB device.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frontend/uPortList.h"

namespace vortel::test {
namespace {

struct TIdCase {
  const char* pId;
  std::optional<TUsbIdentity> expected;
};

TEST(UsbIdentityFromDeviceId, VendorProductAndSerial) {
  const TIdCase cases[] = {
      {R"(USB\VID_1A2B&PID_00F0\LX-0042)", TUsbIdentity{"LX-0042", "1a2b:00f0"}},
      // Case as the system gives it, the serial's own case kept.
      {R"(usb\vid_0C0D&pid_0e0f\aB12)", TUsbIdentity{"aB12", "0c0d:0e0f"}},
      // An interface of a composite device.
      {R"(USB\VID_1A2B&PID_00F0&MI_01\6&2A3B4C5D&0&0001)", TUsbIdentity{"", "1a2b:00f0"}},
      // No serial number: the system's made-up instance.
      {R"(USB\VID_1A2B&PID_00F0\5&1E2F3A4B&0&2)", TUsbIdentity{"", "1a2b:00f0"}},
      // A serial driver's own bus, a built-in port, no instance, no digits.
      {R"(VENBUS\VID_1A2B+PID_00F0+LX-0042A\0000)", std::nullopt},
      {R"(ACPI\PNP0501\1)", std::nullopt},
      {R"(USB\VID_1A2B&PID_00F0)", std::nullopt},
      {R"(USB\VID_1A2&PID_00F0\X)", std::nullopt},
      {R"(USB\VID_1A2B&PID_00G0\X)", std::nullopt},
      {R"(USB\ROOT_HUB30\4&1&0)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UsbIdentityFromDeviceId(c.pId), c.expected) << c.pId;
}

}  // namespace
}  // namespace vortel::test
