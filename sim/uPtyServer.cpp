#include "sim/uPtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>  // posix_openpt, grantpt, unlockpt, ptsname
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

namespace vortel::sim {
namespace {

// Bytes taken from the master at once; a host writes one frame at a time.
constexpr std::size_t cREAD_CHUNK = 256;
// While nobody can be heard on the master (it reports an error or a
// hang-up), look again after this long rather than spin.
constexpr std::chrono::milliseconds cIDLE_PAUSE{20};
// Ending after the restart: give the last reply this long to reach the
// slave's queue, then wait this long at most for the host to read it,
// looking every cDRAIN_STEP.
constexpr std::chrono::milliseconds cHANDOVER{50};
constexpr std::chrono::milliseconds cDRAIN_LIMIT{2000};
constexpr std::chrono::milliseconds cDRAIN_STEP{5};

[[noreturn]] void Fail(const char* pWhat) { throw std::system_error(errno, std::generic_category(), pWhat); }

int Checked(int iResult, const char* pWhat) {
  if (iResult < 0) {
    Fail(pWhat);
  }
  return iResult;
}

void SetNonBlocking(int fd) {
  const int iFlags = Checked(::fcntl(fd, F_GETFL), "fcntl");
  Checked(::fcntl(fd, F_SETFL, iFlags | O_NONBLOCK), "fcntl");
}

void SetCloseOnExec(int fd) {
  const int iFlags = Checked(::fcntl(fd, F_GETFD), "fcntl");
  Checked(::fcntl(fd, F_SETFD, iFlags | FD_CLOEXEC), "fcntl");
}

std::chrono::steady_clock::duration ByteTime(std::int32_t iBaud) {
  if (iBaud <= 0) {
    return std::chrono::steady_clock::duration::zero();
  }
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::nanoseconds{std::chrono::seconds{cBITS_PER_BYTE}} / iBaud);
}

}  // namespace

TPtyServer::TPtyServer(std::shared_ptr<TLoggerModel> model, TServerOptions options)
    : FModel(std::move(model)),
      FOptions(options),
      FByteTime(ByteTime(options.iBaud)),
      FStage(options.adapter.value_or(TAdapterPolicy{})),
      FOrigin(TClock::now()) {
  FMaster.Reset(Checked(::posix_openpt(O_RDWR | O_NOCTTY), "posix_openpt"));
  SetCloseOnExec(FMaster.Get());
  Checked(::grantpt(FMaster.Get()), "grantpt");
  Checked(::unlockpt(FMaster.Get()), "unlockpt");
  const char* pName = ::ptsname(FMaster.Get());
  if (pName == nullptr) {
    Fail("ptsname");
  }
  FsSlavePath = pName;

  // Raw from the start, so that nothing is echoed or translated before the
  // host sets the line up. On a master the terminal calls act on the slave.
  termios tio{};
  Checked(::tcgetattr(FMaster.Get(), &tio), "tcgetattr");
  ::cfmakeraw(&tio);
  Checked(::tcsetattr(FMaster.Get(), TCSANOW, &tio), "tcsetattr");
  SetNonBlocking(FMaster.Get());

  FSlave.Reset(Checked(::open(FsSlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC), "open slave"));
  // Linux's terminal layer raises DTR and RTS at every open of a serial
  // port, before the host can lower RTS; a pseudo-terminal has no lines, so
  // the opens themselves are watched (our own open above comes before).
  if (FOptions.adapter) {
    FOpenWatch.Reset(Checked(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC), "inotify_init1"));
    Checked(::inotify_add_watch(FOpenWatch.Get(), FsSlavePath.c_str(), IN_OPEN), "inotify_add_watch");
  }

  std::array<int, 2> pipeFds{};
  Checked(::pipe(pipeFds.data()), "pipe");
  FStopRead.Reset(pipeFds[0]);
  FStopWrite.Reset(pipeFds[1]);
  for (const int fd : pipeFds) {
    SetCloseOnExec(fd);
    SetNonBlocking(fd);
  }
}

void TPtyServer::Stop() noexcept {
  // The byte stays in the pipe: every later wait sees it too. Should the
  // write fail, the pipe already holds a byte (it is non-blocking and full)
  // or is gone, and there is nothing else to do from a signal handler.
  const char bStop = 1;
  if (::write(FStopWrite.Get(), &bStop, 1) < 0) return;
}

bool TPtyServer::StopRequested() const {
  pollfd pfd{FStopRead.Get(), POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0;
}

// Waits, unless asked to stop first; false then.
bool TPtyServer::Pause(std::chrono::milliseconds duration) {
  const auto deadline = TClock::now() + duration;
  for (;;) {
    HandOn(TClock::now(), true);
    pollfd pfd{FStopRead.Get(), POLLIN, 0};
    const int iReady = ::poll(&pfd, 1, PollTimeout(std::min(deadline, NextRelease())));
    if (iReady > 0) {
      return false;
    }
    if (iReady == 0 && TClock::now() >= deadline) {
      HandOn(deadline, true);
      return true;
    }
    if (iReady < 0 && errno != EINTR) {
      Fail("poll");
    }
  }
}

void TPtyServer::Run() {
  TFrame frame{};
  std::size_t nHave = 0;
  TClock::time_point firstByte{};
  TClock::time_point lastByte{};
  std::array<std::uint8_t, cREAD_CHUNK> chunk{};
  for (;;) {
    HandOn(TClock::now(), true);
    NoteOpens();
    std::array<pollfd, 3> fds{
        {{FMaster.Get(), POLLIN, 0}, {FStopRead.Get(), POLLIN, 0}, {FOpenWatch.Get(), POLLIN, 0}}};
    const auto wake = std::min(nHave > 0 ? lastByte + cFRAME_GAP : TClock::time_point::max(), NextRelease());
    const int iTimeout = wake != TClock::time_point::max() ? PollTimeout(wake) : -1;
    // Without an adapter the watch is -1, which poll passes over.
    const int iReady = ::poll(fds.data(), fds.size(), iTimeout);
    if (iReady < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fail("poll");
    }
    if (fds[1].revents != 0) {
      return;
    }
    const auto now = TClock::now();
    if (iReady == 0 || (fds[0].revents == 0 && fds[2].revents != 0)) {
      if (nHave > 0 && now >= lastByte + cFRAME_GAP) {
        nHave = 0;
      }
      continue;
    }
    const ssize_t iRead = (fds[0].revents & POLLIN) != 0 ? ::read(FMaster.Get(), chunk.data(), chunk.size()) : 0;
    if (iRead < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    if (iRead <= 0) {
      // The master reports that no one holds the slave (a hang-up, or EIO
      // on the read): not the end, a host may open it again. Look again
      // in a moment rather than spin.
      if (!Pause(cIDLE_PAUSE)) {
        return;
      }
      continue;
    }
    lastByte = now;
    for (std::size_t i = 0; i < static_cast<std::size_t>(iRead); ++i) {
      if (nHave == 0) {
        firstByte = now;
      }
      frame[nHave++] = chunk[i];
      if (nHave == cFRAME_SIZE) {
        nHave = 0;
        if (!Serve(frame, firstByte)) {
          return;
        }
      }
    }
  }
}

// Answers one frame; false when the server is to end.
bool TPtyServer::Serve(const TFrame& frame, TClock::time_point firstByte) {
  // Paced, the frame is complete only once its last byte would have come,
  // and the reply starts from then: the time taken to answer is hidden in
  // the first reply byte's time on the line, as in a device.
  const auto frameEnd = firstByte + FByteTime * static_cast<int>(cFRAME_SIZE);
  if (FOptions.iBaud > 0) {
    // What the adapter still holds of an earlier reply goes on meanwhile.
    HandOn(frameEnd);
    std::this_thread::sleep_until(frameEnd);
  }
  const TReply reply = FModel->HandleFrame(frame);
  Log('>', frame);
  // Gone: the server ends, and the host's port fails as when the device is
  // pulled out.
  if (reply.bGone) {
    Log('<', {}, " gone");
    return false;
  }
  const auto parts = reply.Parts();
  if (parts.empty()) {
    Log('<', {}, reply.bLate ? " late" : "");
  }
  auto start = frameEnd;
  for (const TReplyPart& part : parts) {
    TBytes bytes;
    for (const TWireByte& b : part.bytes) bytes.push_back(b.value);
    Log('<', bytes, &part != &parts.front() ? " after a pause" : reply.bLate ? " late" : "");
    if (part.pause > std::chrono::milliseconds::zero()) {
      if (!Pause(part.pause)) {
        return false;
      }
      start = TClock::now();
    }
    Send(bytes, start);
    start += FByteTime * static_cast<int>(bytes.size());
  }
  // Frozen: nothing is read meanwhile, so the host's frames queue up in the
  // terminal and are handled afterwards, one after the other.
  if (reply.freeze > std::chrono::milliseconds::zero() && !Pause(reply.freeze)) {
    return false;
  }
  if (FOptions.bExitAfterRestart && FModel->Restarted()) {
    AwaitHostRead();
    return false;
  }
  return !StopRequested();
}

void TPtyServer::Send(std::span<const std::uint8_t> bytes, TClock::time_point start) {
  if (FOptions.iBaud <= 0 && !FOptions.adapter) {
    WriteAll(bytes);
    return;
  }
  // One deadline per byte from a single start, so that the time a write
  // takes does not add up.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto at = std::max(start + FByteTime * static_cast<int>(i + 1), FOrigin);
    if (!FOptions.adapter) {
      std::this_thread::sleep_until(at);
      WriteAll(bytes.subspan(i, 1));
      continue;
    }
    HandOn(at);
    std::this_thread::sleep_until(at);
    FStage.Arrive(std::chrono::duration_cast<TAdapterStage::TTime>(at - FOrigin));
    FHeld.push_back(bytes[i]);
    HandOn(at, true);
  }
}

void TPtyServer::HandOn(TClock::time_point until, bool bAt) {
  for (auto release = NextRelease(); release < until || (bAt && release == until); release = NextRelease()) {
    std::this_thread::sleep_until(release);
    std::vector<std::uint8_t> packet;
    for (std::size_t n = FStage.Release(); n > 0 && !FHeld.empty(); --n) {
      packet.push_back(FHeld.front());
      FHeld.pop_front();
    }
    WriteAll(packet);
  }
}

TPtyServer::TClock::time_point TPtyServer::NextRelease() const {
  const auto release = FStage.NextRelease();
  if (!release) {
    return TClock::time_point::max();
  }
  return FOrigin + std::chrono::duration_cast<TClock::duration>(*release);
}

void TPtyServer::NoteOpens() {
  if (!FOpenWatch.Valid()) {
    return;
  }
  // A watch on a file itself reports events without a name.
  std::array<inotify_event, 16> events{};
  for (;;) {
    const ssize_t iRead = ::read(FOpenWatch.Get(), events.data(), sizeof events);
    if (iRead <= 0) {
      return;
    }
    for (ssize_t i = 0; i < iRead; i += static_cast<ssize_t>(sizeof(inotify_event))) {
      if (FOptions.pLog != nullptr) {
        *FOptions.pLog << "! RTS pulse at open" << std::endl;
      }
    }
  }
}

void TPtyServer::WriteAll(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t iDone = ::write(FMaster.Get(), bytes.data(), bytes.size());
    if (iDone > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(iDone));
    } else if (iDone < 0 && errno == EINTR) {
      continue;
    } else {
      // The line's buffer is full, nobody reading: the rest is lost, as on
      // a real line.
      return;
    }
  }
}

// Waits until the host has taken everything sent: ending closes the
// master, and the hang-up that follows throws away what the host has not
// read yet.
void TPtyServer::AwaitHostRead() {
  HandOn(TClock::time_point::max());
  // The kernel hands written bytes on to the slave's queue a moment later;
  // until then the queue looks empty.
  if (!Pause(cHANDOVER)) {
    return;
  }
  const auto deadline = TClock::now() + cDRAIN_LIMIT;
  int nQueued = 0;
  while (::ioctl(FSlave.Get(), FIONREAD, &nQueued) == 0 && nQueued > 0 && TClock::now() < deadline) {
    if (!Pause(cDRAIN_STEP)) {
      return;
    }
  }
}

void TPtyServer::Log(char direction, std::span<const std::uint8_t> bytes, std::string_view sNote) {
  if (FOptions.pLog == nullptr) {
    return;
  }
  std::ostream& log = *FOptions.pLog;
  log << direction;
  if (bytes.empty()) {
    log << " none";
  }
  log << sNote;
  for (const std::uint8_t b : bytes) {
    std::array<char, 4> text{};
    std::snprintf(text.data(), text.size(), " %02X", static_cast<unsigned>(b));
    log << text.data();
  }
  log << std::endl;
}

}  // namespace vortel::sim
