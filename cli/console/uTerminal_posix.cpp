#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigaction, not in <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <iterator>

#include "cli/console/uTerminal.h"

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

// The signals that ask the program to stop.
constexpr int cSTOP_SIGNALS[] = {SIGINT, SIGTERM};

// The handler's whole state: a counter, the first request's signal and the
// pipe's write end, all safe to touch from a signal handler.
std::atomic<int> gnStops{0};
std::atomic<int> giFirstStop{0};
std::atomic<int> gfdWake{-1};
static_assert(std::atomic<int>::is_always_lock_free, "used inside a signal handler");

extern "C" void OnStopSignal(int iSignal) {
  const int saved = errno;
  if (gnStops.fetch_add(1) == 0) {
    giFirstStop = iSignal;
    const char bWake = 1;
    // The pipe is non-blocking; should it be full, a wake-up is pending anyway.
    [[maybe_unused]] const ssize_t n = ::write(gfdWake.load(), &bWake, 1);
  } else if (iSignal == SIGINT) {
    // A progress bar may stand on the line; leave the shell a fresh one.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(cEXIT_INTERRUPTED);
  }
  errno = saved;
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int iSignal : cSTOP_SIGNALS) sigaddset(&set, iSignal);
  return set;
}

std::atomic<bool> gbHungUp{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used inside a signal handler");

extern "C" void OnHangUp(int /*iSignal*/) { gbHungUp = true; }

}  // namespace

bool IsTerminal(TStream stream) { return ::isatty(Descriptor(stream)) == 1; }

void ShowOutputAsUtf8() {}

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

void HoldBackStopRequests() {
  const sigset_t set = StopSignals();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

// The handler only writes a byte into a pipe; the notifier reads it on the
// event loop's thread, where Qt may be used.
struct TInterruptWatch::TImpl {
  std::array<int, 2> fds{-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  std::array<struct sigaction, std::size(cSTOP_SIGNALS)> previous{};
};

TInterruptWatch::TInterruptWatch(std::function<void(TStopRequest)> onStop) : FImpl(std::make_unique<TImpl>()) {
  if (::pipe2(FImpl->fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
  gnStops = 0;
  gfdWake = FImpl->fds[1];
  FImpl->notifier = std::make_unique<QSocketNotifier>(FImpl->fds[0], QSocketNotifier::Read);
  const int fdRead = FImpl->fds[0];
  QObject::connect(FImpl->notifier.get(), &QSocketNotifier::activated, FImpl->notifier.get(),
                   [fdRead, onStop = std::move(onStop)] {
                     char buffer[16];
                     while (::read(fdRead, buffer, sizeof buffer) > 0) {
                     }
                     if (onStop)
                       onStop(giFirstStop.load() == SIGTERM ? TStopRequest::Terminate : TStopRequest::Interrupt);
                   });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // One handler at a time: the count and the first signal stay in step.
  action.sa_mask = StopSignals();
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(cSTOP_SIGNALS); ++i)
    ::sigaction(cSTOP_SIGNALS[i], &action, &FImpl->previous[i]);
  // Held back by the process that started this one (a bench), a request
  // that came before now arrives, at the handler.
  const sigset_t set = StopSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TInterruptWatch::~TInterruptWatch() {
  if (FImpl->fds[0] < 0) return;
  for (std::size_t i = 0; i < std::size(cSTOP_SIGNALS); ++i)
    ::sigaction(cSTOP_SIGNALS[i], &FImpl->previous[i], nullptr);
  gfdWake = -1;
  FImpl->notifier.reset();
  ::close(FImpl->fds[0]);
  ::close(FImpl->fds[1]);
}

}  // namespace vortel::cli
