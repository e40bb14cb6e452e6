/*
 * Builds a throwaway directory tree with sysfs-like links and attribute files, and counts how
 * often its class/tty folder is opened. The methods that add a port choose a device folder and
 * hand it to AddTty, which links the new tty folder into class/tty; SetDriver and Remove follow
 * those links back. The constructor creates class/tty before setting the inotify watch, which
 * needs an existing path. Openings queue in the kernel until ReadEvents drains them into FnScans,
 * for Scans and WaitForScans alike.
 */
#include "support/fake_sysfs.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <stdexcept>

namespace vortel::test {

namespace fs = std::filesystem;

TFakeSysfs::TFakeSysfs() {
  std::string pattern = (fs::temp_directory_path() / "vortel-sysfs-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FRoot = pattern;
  fs::create_directories(FRoot / "class" / "tty");
  FfdWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Closes too: inotify merges an event with the one before it when they are
  // the same, and two scans in a row would count once.
  if (FfdWatch < 0 ||
      ::inotify_add_watch(FfdWatch, (FRoot / "class" / "tty").c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0)
    throw std::runtime_error("inotify on the fake sysfs tree failed");
}

TFakeSysfs::~TFakeSysfs() {
  ::close(FfdWatch);
  // With an error_code a failed removal is not thrown, which would end the program from a
  // destructor.
  std::error_code ec;
  fs::remove_all(FRoot, ec);
}

void TFakeSysfs::ReadEvents(std::chrono::milliseconds maxWait) {
  pollfd pfd{FfdWatch, POLLIN, 0};
  if (::poll(&pfd, 1, static_cast<int>(maxWait.count())) <= 0) return;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (ssize_t n; (n = ::read(FfdWatch, buffer.data(), buffer.size())) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // The folder itself opened, not an entry in it.
      if ((pEvent->mask & IN_OPEN) != 0 && pEvent->len == 0) ++FnScans;
      // Events vary in length: a 16-byte header, then len bytes of padded name. One with len 16
      // moves at by 32, one for the folder itself by 16.
      at += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
    }
  }
}

std::size_t TFakeSysfs::Scans() {
  ReadEvents(std::chrono::milliseconds(0));
  return FnScans;
}

bool TFakeSysfs::WaitForScans(std::size_t n, std::chrono::milliseconds maxWait) {
  const auto deadline = std::chrono::steady_clock::now() + maxWait;
  while (Scans() < n) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Rounded up: 0.4 ms left becomes 1 ms, where 0 would spin until the deadline.
    ReadEvents(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
  }
  return true;
}

void TFakeSysfs::AddTty(const fs::path& deviceDir, const std::string& name, bool bDeviceLink) {
  // AddPlatformTty("ttyS0") gives devices/platform/serial8250/ttyS0/tty/ttyS0, from which ../.. is
  // the device's folder. A name still in class/tty makes the last link throw.
  const fs::path ttyDir = deviceDir / "tty" / name;
  fs::create_directories(ttyDir);
  // Relative links, as the kernel makes them.
  if (bDeviceLink) fs::create_directory_symlink(fs::path("..") / "..", ttyDir / "device");
  fs::create_directory_symlink(fs::relative(ttyDir, FRoot / "class" / "tty"), FRoot / "class" / "tty" / name);
}

void TFakeSysfs::AddUsbTty(const std::string& name, const std::string& bus) {
  AddTty(FRoot / "devices" / "pci0000:00" / "0000:00:14.0" / bus / "1-2" / "1-2:1.0" / name, name, true);
}

void TFakeSysfs::AddPlatformTty(const std::string& name) {
  AddTty(FRoot / "devices" / "platform" / "serial8250" / name, name, true);
}

void TFakeSysfs::AddVirtualTty(const std::string& name) { AddTty(FRoot / "devices" / "virtual", name, false); }

void TFakeSysfs::AddUsbAdapter(const std::string& name, const std::string& vendor, const std::string& product,
                               const std::string& serial) {
  const fs::path device = FRoot / "devices" / "pci0000:00" / "0000:00:14.0" / "usb3" / ("3-" + name);
  fs::create_directories(device);
  std::ofstream(device / "idVendor") << vendor << "\n";
  std::ofstream(device / "idProduct") << product << "\n";
  if (!serial.empty()) std::ofstream(device / "serial") << serial << "\n";
  std::ofstream(device / "busnum") << "3\n";
  // Counted up before use: the first device gets 1, and Remove gives no number back.
  std::ofstream(device / "devnum") << ++FnDevices << "\n";
  AddTty(device / ("3-" + name + ":1.0") / name, name, true);
}

fs::path TFakeSysfs::AddStableLink(const std::string& link, const std::string& name) {
  const fs::path path = FRoot / "dev" / "serial" / "by-path" / link;
  fs::create_directories(path.parent_path());
  fs::remove(path);
  fs::create_symlink(fs::path("..") / ".." / name, path);
  return path;
}

void TFakeSysfs::SetDriver(const std::string& name, const std::string& driver, const std::string& latencyTimer) {
  // Follows both links to the real folder; throws for a port without a device link, such as a
  // virtual one.
  const fs::path device = fs::canonical(FRoot / "class" / "tty" / name / "device");
  const fs::path driverDir = FRoot / "bus" / "usb-serial" / "drivers" / driver;
  fs::create_directories(driverDir);
  fs::create_directory_symlink(fs::relative(driverDir, device), device / "driver");
  if (!latencyTimer.empty()) std::ofstream(device / "latency_timer") << latencyTimer << "\n";
}

void TFakeSysfs::Remove(const std::string& name) {
  // The tty's folder goes with its entry, as the kernel takes both away.
  const fs::path entry = FRoot / "class" / "tty" / name;
  std::error_code ec;
  // Resolved before the entry goes, since the entry is the way to the folder. If it leads nowhere,
  // ec is set and only the entry is removed.
  const fs::path ttyDir = fs::canonical(entry, ec);
  fs::remove(entry);
  if (!ec) fs::remove_all(ttyDir);
}

}  // namespace vortel::test
