#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>

#include "cli/uTerminal.h"

namespace vortel::cli {
namespace {

int Descriptor(TStream stream) {
  switch (stream) {
    case TStream::In: return STDIN_FILENO;
    case TStream::Out: return STDOUT_FILENO;
    case TStream::Err: return STDERR_FILENO;
  }
  return -1;
}

// The handler's whole state: a counter and the pipe's write end, both safe
// to touch from a signal handler.
std::atomic<int> gnInterrupts{0};
std::atomic<int> gfdWake{-1};
static_assert(std::atomic<int>::is_always_lock_free, "used inside a signal handler");

extern "C" void OnInterrupt(int) {
  const int saved = errno;
  if (gnInterrupts.fetch_add(1) == 0) {
    const char bWake = 1;
    // The pipe is non-blocking; should it be full, a wake-up is pending anyway.
    [[maybe_unused]] const ssize_t n = ::write(gfdWake.load(), &bWake, 1);
  } else {
    // A progress bar may stand on the line; leave the shell a fresh one.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(cEXIT_INTERRUPTED);
  }
  errno = saved;
}

std::atomic<bool> gbHungUp{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used inside a signal handler");

extern "C" void OnHangUp(int) { gbHungUp = true; }

}  // namespace

bool IsTerminal(TStream stream) { return ::isatty(Descriptor(stream)) == 1; }

void KeepRunningWhenOutputGoes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction hangUp {};
  hangUp.sa_handler = OnHangUp;
  sigemptyset(&hangUp.sa_mask);
  hangUp.sa_flags = SA_RESTART;
  ::sigaction(SIGHUP, &hangUp, nullptr);
}

bool TerminalHungUp() { return gbHungUp.load(); }

std::size_t TerminalColumns(TStream stream) {
  winsize size{};
  if (::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// The handler only writes a byte into a pipe; the notifier reads it on the
// event loop's thread, where Qt may be used.
struct TInterruptWatch::TImpl {
  std::array<int, 2> fds{-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction previous {};
};

TInterruptWatch::TInterruptWatch(std::function<void()> onFirst) : FImpl(std::make_unique<TImpl>()) {
  if (::pipe2(FImpl->fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
  gnInterrupts = 0;
  gfdWake = FImpl->fds[1];
  FImpl->notifier = std::make_unique<QSocketNotifier>(FImpl->fds[0], QSocketNotifier::Read);
  const int fdRead = FImpl->fds[0];
  QObject::connect(FImpl->notifier.get(), &QSocketNotifier::activated, FImpl->notifier.get(),
                   [fdRead, onFirst = std::move(onFirst)] {
                     char buffer[16];
                     while (::read(fdRead, buffer, sizeof buffer) > 0) {
                     }
                     if (onFirst) onFirst();
                   });
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &FImpl->previous);
}

TInterruptWatch::~TInterruptWatch() {
  if (FImpl->fds[0] < 0) return;
  ::sigaction(SIGINT, &FImpl->previous, nullptr);
  gfdWake = -1;
  FImpl->notifier.reset();
  ::close(FImpl->fds[0]);
  ::close(FImpl->fds[1]);
}

}  // namespace vortel::cli
