// The latency timer of a USB serial adapter: how long its chip holds received
// bytes before it hands them to the host when fewer than a packet came. At 16
// ms, the usual default, every reply of the frame protocol waits for the
// timer, and an update takes nearly twice as long as the line allows.
//
// Only what the system keeps is read, never changed: on Linux the attribute
// latency_timer that the ftdi_sio driver gives each port in sysfs (the
// program asks for low latency itself when it opens the port, which that
// driver turns into 1 ms); on Windows the value LatencyTimer that the FTDI
// driver reads from the device's "Device Parameters" key when the device is
// plugged in. Other drivers have no such setting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vortel {

// Where the value was read: tells the user's fix.
enum class TLatencySource : std::uint8_t {
  Sysfs = 1,     // Linux: /sys/bus/usb-serial/devices/<port>/latency_timer
  Registry = 2,  // Windows: the FTDI driver's LatencyTimer of the port
};

struct TAdapterLatency {
  std::uint32_t nMs = 0;
  TLatencySource source = TLatencySource::Sysfs;

  bool operator==(const TAdapterLatency&) const = default;
};

// Above this the adapter slows the update noticeably, and the user is told.
inline constexpr std::uint32_t cLATENCY_SLOW_ABOVE_MS = 2;

// The latency timer of the port's adapter, as this system keeps it; none
// when the port has no such setting (another driver, no adapter) or it
// cannot be read.
std::optional<TAdapterLatency> AdapterLatency(std::string_view sPort);

// The same from a sysfs tree rooted at sysfsRoot (Linux): the attribute
// latency_timer of the port's device, the port named by the last part of
// sPort ("ttyUSB0", "/dev/ttyUSB0"), or else by the device sPort leads to.
std::optional<TAdapterLatency> SysfsLatency(std::string_view sPort, const std::filesystem::path& sysfsRoot);

// Where AdapterLatency looks on Linux: /sys unless a front end moved it (to
// the fake tree of its tests).
void SetSysfsRoot(std::filesystem::path root);
const std::filesystem::path& SysfsRoot();

}  // namespace vortel
