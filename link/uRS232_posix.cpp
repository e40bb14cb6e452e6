// The system's serial port on Linux and other POSIX systems: a terminal
// device in raw mode, opened non-blocking and waited on with poll, so that
// every read and write runs under a deadline of its own.
#include "link/uRS232.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <linux/serial.h>
#endif

#include "link/uPosixFd.h"

namespace vortel {
namespace {

using TClock = std::chrono::steady_clock;

// A byte on an 8N1 line: start bit, eight data bits, stop bit.
constexpr std::int64_t cLINE_BITS_PER_BYTE = 10;
constexpr std::int64_t cMICROSECONDS_PER_SECOND = 1'000'000;

// The replies whose time the port keeps to pace its reads of the next ones
// (see TReplyPace).
constexpr std::size_t cREPLY_SAMPLES = 16;

// poll reports these whatever was asked for; each means the device is gone
// (unplugged, hung up) or the descriptor is no longer valid.
constexpr short cGONE_EVENTS = POLLHUP | POLLERR | POLLNVAL;

// The termios bits compared after tcsetattr: a driver may take a request
// only in part and still report success.
constexpr tcflag_t cCFLAG_CHECKED = CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD | HUPCL;
// Software flow control and anything that would alter bytes on the way in.
constexpr tcflag_t cIFLAG_CHECKED = IXON | IXOFF | IXANY | ISTRIP | INLCR | IGNCR | ICRNL;
// Output processing (e.g. LF to CR LF) would corrupt binary frames.
constexpr tcflag_t cOFLAG_CHECKED = OPOST;
constexpr tcflag_t cLFLAG_CHECKED = ICANON | ECHO | ISIG | IEXTEN;

struct TBaudSpeed {
  std::int32_t iBaud;
  speed_t speed;
};

// The rates a termios speed constant exists for; any other rate is refused.
constexpr TBaudSpeed cBAUD_SPEEDS[] = {
    {50, B50},           {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},         {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600},       {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

std::optional<speed_t> SpeedOf(std::int32_t iBaud) {
  const auto* it = std::ranges::find(cBAUD_SPEEDS, iBaud, &TBaudSpeed::iBaud);
  if (it == std::ranges::end(cBAUD_SPEEDS)) {
    return std::nullopt;
  }
  return it->speed;
}

// "ttyUSB0" names /dev/ttyUSB0; anything with a slash is taken as a path.
std::string DevicePath(std::string_view sPort) {
  if (sPort.find('/') != std::string_view::npos) {
    return std::string{sPort};
  }
  return "/dev/" + std::string{sPort};
}

bool WouldBlock(int iErr) { return iErr == EAGAIN || iErr == EWOULDBLOCK; }

// Where the slaves of pseudo-terminals are.
constexpr std::string_view cPTY_FOLDER = "/dev/pts/";

// Where a process's open descriptors show (Linux); elsewhere it is missing
// and no holder is found.
constexpr const char* cPROC_ROOT = "/proc";
// getgrgid_r's buffer when the system does not suggest a size.
constexpr std::size_t cGROUP_BUFFER_SIZE = 16384;

// Why open() refused the device.
TPortFailure OpenFailure(int iErr) {
  switch (iErr) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:  // a device node without its device (an adapter unplugged)
    case ENODEV:
    case ENAMETOOLONG:
    case ELOOP: return TPortFailure::NotFound;
    case EACCES:
    case EPERM: return TPortFailure::AccessDenied;
    case EBUSY:  // TIOCEXCL of another opener
      return TPortFailure::Busy;
    case EISDIR: return TPortFailure::NotSerial;
    default: return TPortFailure::Other;
  }
}

// Why a call on an open device failed: these errors mean it went away.
TPortFailure IoFailure(int iErr) {
  return iErr == EIO || iErr == ENXIO || iErr == ENODEV ? TPortFailure::Gone : TPortFailure::Other;
}

// Records the failure for the call under way; false, for the caller to
// return.
bool Fail(TPortFailure failure, int iErr) {
  SetPortError(failure, iErr);
  return false;
}

// The same device: the same character device, or the same file.
bool SameNode(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) {
    return a.st_rdev == b.st_rdev;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string FirstLine(const std::filesystem::path& path, char cEnd) {
  std::ifstream in(path, std::ios::binary);
  std::string sLine;
  std::getline(in, sLine, cEnd);
  return sLine;
}

// The program's name: its argv[0] without the folder (the kernel's short
// name is cut at 15 characters), or that short name when argv is empty.
std::string ProcessName(const std::filesystem::path& procDir) {
  const std::string sArg0 = FirstLine(procDir / "cmdline", '\0');
  if (!sArg0.empty()) {
    return std::filesystem::path(sArg0).filename().string();
  }
  return FirstLine(procDir / "comm", '\n');
}

bool IsNumber(const std::string& sText) {
  return !sText.empty() && std::ranges::all_of(sText, [](char c) { return c >= '0' && c <= '9'; });
}

// Selects the right result of either strerror_r: the XSI one returns 0 and
// fills the buffer, the GNU one returns the text.
[[maybe_unused]] const char* StrerrorText(int iResult, const char* pBuffer) {
  return iResult == 0 ? pBuffer : nullptr;
}
[[maybe_unused]] const char* StrerrorText(const char* pResult, const char* /*pBuffer*/) { return pResult; }

// Raw 8N1 without flow control, built from nothing so that no setting left
// by an earlier user of the device survives: all input, output and local
// processing is off (zero), the receiver is on, modem status lines are
// ignored, the lines are not dropped on close, and a read never waits in the
// driver (VMIN = VTIME = 0; the waiting is done with poll).
std::optional<termios> RawSettings(speed_t speed) {
  termios tio{};
  tio.c_cflag = CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
    return std::nullopt;
  }
  return tio;
}

bool SameSettings(const termios& wanted, const termios& got) {
  return (got.c_cflag & cCFLAG_CHECKED) == (wanted.c_cflag & cCFLAG_CHECKED) &&
         (got.c_iflag & cIFLAG_CHECKED) == (wanted.c_iflag & cIFLAG_CHECKED) &&
         (got.c_oflag & cOFLAG_CHECKED) == (wanted.c_oflag & cOFLAG_CHECKED) &&
         (got.c_lflag & cLFLAG_CHECKED) == (wanted.c_lflag & cLFLAG_CHECKED) && got.c_cc[VMIN] == wanted.c_cc[VMIN] &&
         got.c_cc[VTIME] == wanted.c_cc[VTIME] && ::cfgetispeed(&got) == ::cfgetispeed(&wanted) &&
         ::cfgetospeed(&got) == ::cfgetospeed(&wanted);
}

// True when a modem-line request worked, or the device has no modem lines
// at all (a pseudo-terminal refuses with ENOTTY or EINVAL).
bool ModemLinesDone(int iResult) { return iResult == 0 || errno == ENOTTY || errno == EINVAL; }

#ifdef __linux__
// Asks the driver to hand over received bytes at once instead of batching
// them; a frame's reply is only 8 bytes. ftdi_sio turns the request into a
// latency timer of 1 ms (instead of the chip's 16), and any user who may
// open the port may make it (the flag is in ASYNC_USR_MASK). UARTs take it
// as a hint; pseudo-terminals and most other USB serial drivers refuse or
// ignore it. Whether it took is not read from the flags: a driver keeps the
// flag as given whatever it made of it. ftdi_sio shows the timer in force in
// its latency_timer attribute, which the port reads afterwards.
void RequestLowLatency(int fd) {
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= static_cast<int>(ASYNC_LOW_LATENCY);
    static_cast<void>(::ioctl(fd, TIOCSSERIAL, &serial));
  }
}
#else
void RequestLowLatency(int /*fd*/) {}
#endif

// A pseudo-terminal carries bytes as fast as its other end writes them:
// nothing on it keeps a serial line's time.
bool IsPseudoTerminal(int fd) {
  std::array<char, PATH_MAX> name{};
  return ::ttyname_r(fd, name.data(), name.size()) == 0 && std::string_view{name.data()}.starts_with(cPTY_FOLDER);
}

#ifdef TIOCGEXCL
// Whether another opener took the terminal for itself with TIOCEXCL. Root
// opens such a terminal all the same, so the flag is asked, not trusted to
// have refused the open.
bool HeldExclusively(int fd) {
  int iExclusive = 0;
  return ::ioctl(fd, TIOCGEXCL, &iExclusive) == 0 && iExclusive != 0;
}
#else
// The system cannot tell; the lock below still keeps out another copy of
// this program.
bool HeldExclusively(int /*fd*/) { return false; }
#endif

// How long this port's replies take, from the end of a frame's write to the
// last byte of its reply, so that a read can sleep through most of it. A
// reply on a slow line comes one byte at a time, and a thread that waits on
// the port is woken for every byte that arrives, in the kernel if not back
// in the program. Sleeping until all but the last byte of the reply can be
// there leaves two wake-ups per reply: the end of the sleep and the last
// byte. The sleep is the shortest of the last cREPLY_SAMPLES replies less one
// byte's time on the line, so that the last byte is still awaited (and the
// reply's own time measured); a reply that is all there when the sleep ends
// came faster than the others, and the port measures afresh.
class TReplyPace {
 public:
  explicit TReplyPace(std::chrono::microseconds byteTime) : FByteTime(byteTime) {}

  // A frame went out whole; its reply is awaited from now on.
  void Sent(TClock::time_point sent) {
    FSent = sent;
    FbAwaited = true;
  }
  // Anything else went out: what comes is no reply to measure.
  void Forget() { FbAwaited = false; }

  // When the read of the awaited reply may begin; none to begin at once.
  std::optional<TClock::time_point> ReadFrom() const {
    if (!FbAwaited || FnSamples < FSamples.size()) {
      return std::nullopt;
    }
    const auto shortest = *std::min_element(FSamples.begin(), FSamples.end());
    if (shortest <= FByteTime) {
      return std::nullopt;
    }
    return FSent + (shortest - FByteTime);
  }

  // The awaited reply came whole at arrived; bWhenWoken: it was all there
  // when the read began after its sleep, so its time is not known.
  void Came(TClock::time_point arrived, bool bWhenWoken) {
    if (!FbAwaited) {
      return;
    }
    FbAwaited = false;
    if (bWhenWoken) {
      FnSamples = 0;
      return;
    }
    FSamples[FiNext] = arrived - FSent;
    FiNext = (FiNext + 1) % FSamples.size();
    FnSamples = std::min(FnSamples + 1, FSamples.size());
  }

 private:
  std::chrono::microseconds FByteTime;
  TClock::time_point FSent{};
  bool FbAwaited = false;
  std::array<TClock::duration, cREPLY_SAMPLES> FSamples{};
  std::size_t FnSamples = 0;
  std::size_t FiNext = 0;
};

class TPosixComPort final : public TComPort {
 public:
  TPosixComPort(TFileDescriptor fd, std::int32_t iBaud)
      : FFd(std::move(fd)), FByteTime(cLINE_BITS_PER_BYTE * cMICROSECONDS_PER_SECOND / iBaud), FPace(FByteTime) {}

  ~TPosixComPort() override {
    // The exclusive flag belongs to the terminal, not to this descriptor; a
    // pseudo-terminal keeps it after the close while its master stays open.
    // The flock goes with the close.
    if (FExclusive) {
      static_cast<void>(::ioctl(FFd.Get(), TIOCNXCL));
    }
  }

  TPosixComPort(const TPosixComPort&) = delete;
  TPosixComPort& operator=(const TPosixComPort&) = delete;

  // Takes the device for this process alone and puts it into the line
  // setting; false when any step failed.
  bool Setup(speed_t speed, std::string_view sPort) {
    const int fd = FFd.Get();
    // A file or another kind of device opens as well; only a terminal can
    // be a serial port.
    if (::isatty(fd) == 0) {
      return Fail(TPortFailure::NotSerial, errno);
    }
    // Another program holds the terminal exclusively and this process, as
    // root, was let in anyway: the port is busy all the same.
    if (HeldExclusively(fd)) {
      return Fail(TPortFailure::Busy, EBUSY);
    }
    // The lock first: a second opener that fails here must not clear the
    // exclusive flag set by the first on its way out. TIOCEXCL refuses
    // further opens (except by root); the lock also keeps out root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // The lock's own EWOULDBLOCK reads "Resource temporarily unavailable";
      // what it means here is what EBUSY says.
      return WouldBlock(errno) ? Fail(TPortFailure::Busy, EBUSY) : Fail(TPortFailure::Other, errno);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
      return Fail(TPortFailure::Other, errno);
    }
    FExclusive = true;

    const auto wanted = RawSettings(speed);
    if (!wanted) {
      return Fail(TPortFailure::Other, EINVAL);
    }
    if (::tcsetattr(fd, TCSANOW, &*wanted) != 0) {
      return Fail(TPortFailure::Other, errno);
    }
    termios got{};
    if (::tcgetattr(fd, &got) != 0) {
      return Fail(TPortFailure::Other, errno);
    }
    // The driver took the request only in part: no error code to show.
    if (!SameSettings(*wanted, got)) {
      return Fail(TPortFailure::Other, 0);
    }

    // DTR on, RTS off: the line state the device link works with.
    int iDtr = TIOCM_DTR;
    int iRts = TIOCM_RTS;
    if (!ModemLinesDone(::ioctl(fd, TIOCMBIS, &iDtr)) || !ModemLinesDone(::ioctl(fd, TIOCMBIC, &iRts))) {
      return Fail(TPortFailure::Other, errno);
    }

    // The latency in force is read after the request, so that it shows
    // whether the request took. A driver without a latency_timer gives no
    // figure.
    RequestLowLatency(fd);
    FLatency = AdapterLatency(sPort);
    FbLine = !IsPseudoTerminal(fd);
    return true;
  }

  std::optional<TAdapterLatency> Latency() const override { return FLatency; }

  bool ClearError() override {
    // The driver keeps no sticky error state to clear; what matters is
    // whether the device is still there.
    return WaitFor(0, TClock::now()) != TWait::Failed;
  }

  bool Purge() override { return ::tcflush(FFd.Get(), TCIOFLUSH) == 0 || Fail(IoFailure(errno), errno); }

  bool Write(std::span<const std::uint8_t> data, std::size_t& nWritten) override {
    FPace.Forget();
    FWriteStart = TClock::now();
    if (!WriteAll(data, nWritten)) {
      return false;
    }
    if (nWritten == data.size()) {
      FPace.Sent(TClock::now());
    }
    return true;
  }

  bool Read(std::span<std::uint8_t> data, std::size_t& nRead) override {
    nRead = 0;
    const auto deadline = TClock::now() + ReadTimeout(data.size());
    const auto readFrom = FPace.ReadFrom();
    if (readFrom) {
      std::this_thread::sleep_until(std::min(deadline, *readFrom));
    }
    if (!ReadUntil(data, deadline, nRead)) {
      return false;
    }
    FReadDone = TClock::now();
    if (nRead == data.size()) {
      FPace.Came(FReadDone, readFrom && FbWholeAtOnce);
    } else {
      FPace.Forget();
    }
    return true;
  }

  TReadTiming LastReadTiming() const override {
    return {FReadDone - FWriteStart, FbLine ? std::chrono::nanoseconds{FByteTime} : std::chrono::nanoseconds{0}};
  }

  bool ReadFor(std::span<std::uint8_t> data, std::chrono::milliseconds duration, std::size_t& nRead) override {
    // Bytes of no frame's reply: what they take says nothing of the pace.
    FPace.Forget();
    nRead = 0;
    return ReadUntil(data, TClock::now() + duration, nRead);
  }

 private:
  enum class TWait { Ready, TimedOut, Failed };

  bool WriteAll(std::span<const std::uint8_t> data, std::size_t& nWritten) {
    nWritten = 0;
    const auto deadline = TClock::now() + WriteTimeout(data.size());
    while (nWritten < data.size()) {
      const auto rest = data.subspan(nWritten);
      const ssize_t iDone = ::write(FFd.Get(), rest.data(), rest.size());
      if (iDone > 0) {
        nWritten += static_cast<std::size_t>(iDone);
        continue;
      }
      if (iDone < 0 && errno == EINTR) {
        continue;
      }
      if (iDone < 0 && !WouldBlock(errno)) {
        return Fail(IoFailure(errno), errno);
      }
      // The output queue is full: wait for room until the deadline. A write
      // that runs out of time is not a failure; nWritten tells how far it got.
      if (TClock::now() >= deadline) {
        return true;
      }
      if (WaitFor(POLLOUT, deadline) == TWait::Failed) {
        return false;
      }
    }
    return true;
  }

  // Reads until data is full or the deadline has passed; FbWholeAtOnce
  // tells whether the first read filled it.
  bool ReadUntil(std::span<std::uint8_t> data, TClock::time_point deadline, std::size_t& nRead) {
    FbWholeAtOnce = false;
    if (data.empty()) {
      return true;
    }
    for (;;) {
      switch (WaitFor(POLLIN, deadline)) {
        case TWait::Failed: return false;
        case TWait::TimedOut:
          if (TClock::now() >= deadline) {
            return true;
          }
          continue;
        case TWait::Ready: break;
      }
      const auto rest = data.subspan(nRead);
      const ssize_t iDone = ::read(FFd.Get(), rest.data(), rest.size());
      if (iDone > 0) {
        FbWholeAtOnce = nRead == 0 && static_cast<std::size_t>(iDone) == data.size();
        nRead += static_cast<std::size_t>(iDone);
        if (nRead == data.size()) {
          return true;
        }
        // The rest cannot come faster than the line carries it. Rather than
        // waking for each byte, sleep until all but the last of it can be
        // here; poll waits for the last one.
        const auto restTime = FByteTime * static_cast<std::int64_t>(data.size() - nRead - 1);
        std::this_thread::sleep_until(std::min(deadline, TClock::now() + restTime));
        continue;
      }
      // poll said readable, yet there is nothing: the device has gone (a
      // plain read returns 0 on an empty port too, since VMIN is 0, so 0 only
      // means "gone" right after poll).
      if (iDone == 0) {
        return Fail(TPortFailure::Gone, 0);
      }
      if (errno != EINTR && !WouldBlock(errno)) {
        return Fail(IoFailure(errno), errno);
      }
    }
  }

  // One poll for events until the deadline (a deadline already passed polls
  // once without waiting). Failed, with the reason recorded, when poll
  // failed or the device is gone.
  TWait WaitFor(short events, TClock::time_point deadline) const {
    for (;;) {
      pollfd pfd{FFd.Get(), events, 0};
      const int iReady = ::poll(&pfd, 1, PollTimeout(deadline));
      if (iReady < 0) {
        if (errno == EINTR) {
          continue;
        }
        SetPortError(TPortFailure::Other, errno);
        return TWait::Failed;
      }
      if (iReady == 0) {
        return TWait::TimedOut;
      }
      if ((pfd.revents & cGONE_EVENTS) != 0) {
        SetPortError(TPortFailure::Gone, 0);
        return TWait::Failed;
      }
      return TWait::Ready;
    }
  }

  TFileDescriptor FFd;
  std::chrono::microseconds FByteTime;  // one byte on the line at the port's baud rate
  TReplyPace FPace;
  bool FbWholeAtOnce = false;
  bool FExclusive = false;
  std::optional<TAdapterLatency> FLatency;
  bool FbLine = false;  // a serial line, not a pseudo-terminal
  TClock::time_point FWriteStart{};
  TClock::time_point FReadDone{};
};

}  // namespace

std::unique_ptr<TComPort> OpenSystemPort(std::string_view sPort, std::int32_t iBaud) {
  SetPortError(TPortFailure::None);
  // No name names no device (open("") says ENOENT as well).
  if (sPort.empty()) {
    Fail(TPortFailure::NotFound, ENOENT);
    return nullptr;
  }
  const auto speed = SpeedOf(iBaud);
  if (!speed) {
    Fail(TPortFailure::Other, EINVAL);
    return nullptr;
  }
  const std::string sPath = DevicePath(sPort);
  // Non-blocking: the open must not wait for a carrier, and every wait
  // afterwards is a poll with a deadline.
  TFileDescriptor fd{::open(sPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (!fd.Valid()) {
    Fail(OpenFailure(errno), errno);
    return nullptr;
  }
  auto port = std::make_unique<TPosixComPort>(std::move(fd), iBaud);
  if (!port->Setup(*speed, sPort)) {
    return nullptr;
  }
  return port;
}

std::string SystemErrorText(std::int32_t iOsError) {
  if (iOsError == 0) {
    return {};
  }
  char buffer[256] = {};
  const char* pText = StrerrorText(::strerror_r(iOsError, buffer, sizeof buffer), buffer);
  return pText ? std::string{pText} : "error " + std::to_string(iOsError);
}

std::vector<TPortHolder> FindPortHolders(std::string_view sPort) {
  namespace fs = std::filesystem;
  std::vector<TPortHolder> holders;
  struct stat port {};
  if (sPort.empty() || ::stat(DevicePath(sPort).c_str(), &port) != 0) {
    return holders;
  }
  // Every open descriptor of every process we may look into; processes
  // come and go meanwhile, so any step may fail and is skipped.
  std::error_code ec;
  for (fs::directory_iterator proc{cPROC_ROOT, ec}, end; !ec && proc != end; proc.increment(ec)) {
    const std::string sPid = proc->path().filename().string();
    if (!IsNumber(sPid)) {
      continue;
    }
    std::error_code ecFd;
    for (fs::directory_iterator fd{proc->path() / "fd", ecFd}; !ecFd && fd != end; fd.increment(ecFd)) {
      struct stat target {};
      if (::stat(fd->path().c_str(), &target) == 0 && SameNode(port, target)) {
        holders.push_back({std::stoll(sPid), ProcessName(proc->path())});
        break;
      }
    }
  }
  std::ranges::sort(holders, {}, &TPortHolder::iPid);
  return holders;
}

std::string PortOwnerGroup(std::string_view sPort) {
  struct stat port {};
  if (sPort.empty() || ::stat(DevicePath(sPort).c_str(), &port) != 0) {
    return {};
  }
  const long nSuggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(nSuggested > 0 ? static_cast<std::size_t>(nSuggested) : cGROUP_BUFFER_SIZE);
  group entry{};
  group* pFound = nullptr;
  if (::getgrgid_r(port.st_gid, &entry, buffer.data(), buffer.size(), &pFound) != 0 || pFound == nullptr) {
    return {};
  }
  return pFound->gr_name;
}

}  // namespace vortel
