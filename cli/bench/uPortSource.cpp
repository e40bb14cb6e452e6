/*
 * Resolves ports against an optional other sysfs tree and link folder. The environment is read
 * anew at each use, and the port list and the USB lookup both go through SysfsRoot, so they look
 * at the same tree.
 */
#include "cli/bench/uPortSource.h"

#include <cstdlib>
#include <system_error>

namespace vortel::cli {
namespace {

const std::filesystem::path cSYSFS_DEFAULT = "/sys";
const std::filesystem::path cDEVICE_DIR = "/dev";

std::optional<std::string> Variable(const char* pName) {
  const char* pValue = std::getenv(pName);
  if (pValue == nullptr || *pValue == '\0') return std::nullopt;
  return std::string(pValue);
}

}  // namespace

std::filesystem::path SysfsRoot() {
  const auto root = Variable(cSYSFS_ROOT_VARIABLE);
  return root ? std::filesystem::path(*root) : cSYSFS_DEFAULT;
}

std::vector<std::string> ListedPorts() { return GetComPortList(SysfsRoot()); }

std::string OpenPath(const std::string& sPort) {
  const auto map = Variable(cPORT_MAP_VARIABLE);
  if (!map) return sPort;
  // Only the last path component counts: with the map /tmp/m, /dev/ttyUSB0 leads to
  // /tmp/m/ttyUSB0. An entry that is missing or no link leaves the port as given.
  const std::filesystem::path link = std::filesystem::path(*map) / std::filesystem::path(sPort).filename();
  std::error_code ec;
  return std::filesystem::is_symlink(link, ec) ? link.string() : sPort;
}

std::optional<TUsbIdentity> UsbIdentity(const std::string& sPort) { return UsbIdentityOf(sPort, SysfsRoot()); }

std::string PortKey(const std::string& sPort) {
  // A name that is not a path is a device in /dev, as the port layer opens it.
  std::filesystem::path path(sPort);
  if (sPort.find('/') == std::string::npos) path = cDEVICE_DIR / path;
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  // canonical fails for an absent device; ttyUSB0 and /dev/ttyUSB0 then still share the key
  // /dev/ttyUSB0.
  return ec ? path.lexically_normal().string() : real.string();
}

}  // namespace vortel::cli
