/*
 * Reads a port's latency timer as text from a sysfs tree whose root is one value shared by the
 * whole process. SysfsLatency tries the port's own last name first and resolves links only when
 * that gives no usable value. A failure at either step ends as no value, not as an error.
 */
#include "link/uAdapterLatency.h"

#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

namespace vortel {
namespace {

std::filesystem::path& Root() {
  static std::filesystem::path root = "/sys";
  return root;
}

// The chips' timer counts 0 to 255 ms.
constexpr std::uint32_t cLATENCY_MAX_MS = 255;

std::optional<std::uint32_t> ReadMs(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string sValue;
  if (!std::getline(in, sValue)) return std::nullopt;
  std::uint32_t nMs = 0;
  const auto* pEnd = sValue.data() + sValue.size();
  const auto [ptr, ec] = std::from_chars(sValue.data(), pEnd, nMs);
  // The whole line must be a number in range: "16" gives 16, while "16ms", "-1" and "256" give
  // none.
  if (sValue.empty() || ec != std::errc{} || ptr != pEnd || nMs > cLATENCY_MAX_MS) return std::nullopt;
  return nMs;
}

}  // namespace

void SetSysfsRoot(std::filesystem::path root) { Root() = std::move(root); }

const std::filesystem::path& SysfsRoot() { return Root(); }

std::optional<TAdapterLatency> SysfsLatency(std::string_view sPort, const std::filesystem::path& sysfsRoot) {
  namespace fs = std::filesystem;
  const fs::path port{std::string{sPort}};
  auto latencyOf = [&](const fs::path& name) -> std::optional<TAdapterLatency> {
    if (name.empty()) return std::nullopt;
    const auto nMs = ReadMs(sysfsRoot / "class" / "tty" / name / "device" / "latency_timer");
    if (!nMs) return std::nullopt;
    return TAdapterLatency{*nMs, TLatencySource::Sysfs};
  };
  if (auto latency = latencyOf(port.filename())) return latency;
  // A link such as /dev/serial/by-id/...: the device it leads to.
  std::error_code ec;
  // The error code keeps a path that does not exist from throwing.
  const fs::path target = fs::canonical(port, ec);
  return ec ? std::nullopt : latencyOf(target.filename());
}

}  // namespace vortel
