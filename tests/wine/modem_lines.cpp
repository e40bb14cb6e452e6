// Modem lines for a pseudo-terminal, preloaded (LD_PRELOAD) into Wine for the
// tests of the Windows serial port only.
//
// A pseudo-terminal has no modem lines: the kernel refuses TIOCMBIS,
// TIOCMBIC, TIOCMSET and TIOCMGET there, so Wine's EscapeCommFunction(SETDTR)
// fails on a COM port that stands for one. Where the kernel refused such a
// request on a terminal, this answers it with success and keeps the lines
// per descriptor (all off after an open), as a serial port would. Every
// change is appended to the file named by VORTEL_MODEM_LINES_LOG, if set, as
// one line "<terminal> DTR=<0|1> RTS=<0|1>". Every other request, and every
// request the kernel takes, passes through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Descriptors beyond this are not tracked: their requests pass through.
constexpr int cMAX_TRACKED = 4096;
std::array<std::atomic<int>, cMAX_TRACKED> gLines{};

using TIoctl = int (*)(int, unsigned long, void*);
using TClose = int (*)(int);

template <class T>
T Next(const char* pName) {
  return reinterpret_cast<T>(::dlsym(RTLD_NEXT, pName));
}

bool IsModemRequest(unsigned long request) {
  return request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET || request == TIOCMGET;
}

void Record(int fd, int lines) {
  const char* pLog = std::getenv("VORTEL_MODEM_LINES_LOG");
  if (pLog == nullptr || *pLog == '\0') return;
  char terminal[128] = "?";
  if (::ttyname_r(fd, terminal, sizeof terminal) != 0) terminal[1] = '\0';
  char line[192];
  const int n = std::snprintf(line, sizeof line, "%s DTR=%d RTS=%d\n", terminal, (lines & TIOCM_DTR) ? 1 : 0,
                              (lines & TIOCM_RTS) ? 1 : 0);
  const int log = ::open(pLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0) return;
  // O_APPEND and one write: lines of several processes never mix.
  [[maybe_unused]] const ssize_t written = ::write(log, line, static_cast<std::size_t>(n));
  ::close(log);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) __THROW {
  va_list args;
  va_start(args, request);
  void* pArg = va_arg(args, void*);
  va_end(args);
  static const auto real = Next<TIoctl>("ioctl");
  const int iResult = real(fd, request, pArg);
  if (iResult == 0 || !IsModemRequest(request) || fd < 0 || fd >= cMAX_TRACKED || pArg == nullptr ||
      (errno != ENOTTY && errno != EINVAL) || !::isatty(fd)) {
    return iResult;
  }
  auto& lines = gLines[static_cast<std::size_t>(fd)];
  const int bits = *static_cast<int*>(pArg);
  switch (request) {
    case TIOCMGET: *static_cast<int*>(pArg) = lines.load(); return 0;
    case TIOCMBIS: lines |= bits; break;
    case TIOCMBIC: lines &= ~bits; break;
    default: lines = bits; break;  // TIOCMSET
  }
  Record(fd, lines.load());
  return 0;
}

// A descriptor that is closed and opened again stands for a new open of a
// port: its lines start off again.
extern "C" int close(int fd) {
  static const auto real = Next<TClose>("close");
  if (fd >= 0 && fd < cMAX_TRACKED) gLines[static_cast<std::size_t>(fd)] = 0;
  return real(fd);
}
