// What the command line needs from the terminal it runs in: whether a
// stream is one, how wide it is, Ctrl+C and the request to terminate, and
// going on when the output or the terminal goes away.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "cli/contract/uExitStatus.h"

namespace vortel::cli {

enum class TStream { In, Out, Err };

bool IsTerminal(TStream stream);
// The width of the terminal behind stream in columns; 0 when unknown.
std::size_t TerminalColumns(TStream stream);

// From now on, for the rest of the process, losing the output does not end
// it: a write to a pipe without a reader fails with an error instead, and a
// hang-up of the terminal (SIGHUP) is only noted for TerminalHungUp.
void KeepRunningWhenOutputGoes();
// The program writes UTF-8: from now on the terminal shows it as such. (A
// Windows console shows bytes in its own code page unless told; a POSIX
// terminal takes the bytes as they are.)
void ShowOutputAsUtf8();
// Whether the terminal hung up since KeepRunningWhenOutputGoes.
bool TerminalHungUp();

// What asked the program to stop.
enum class TStopRequest {
  Interrupt,  // Ctrl+C
  Terminate,  // asked from outside to end: kill, a service stop, a shutdown
              // (SIGTERM on POSIX)
};

// Watches the requests to stop while it lives. The first one, of either
// kind, calls onStop on the thread of the event loop (never inside a signal
// handler). A request to terminate never ends the process by itself, however
// often it comes: a service manager may send it to every process of a
// service, and a bench passes it on to its updates, so an update may get it
// twice and must still end its run as usual. A Ctrl+C after any earlier
// request ends the process at once with cEXIT_INTERRUPTED. Needs a running
// QCoreApplication event loop. One watch at a time.
//
// Requests held back (HoldBackStopRequests) arrive once the watch exists.
class TInterruptWatch {
 public:
  explicit TInterruptWatch(std::function<void(TStopRequest)> onStop);
  ~TInterruptWatch();
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// Holds both requests to stop back in this process until a TInterruptWatch
// takes them: for an update started by a bench, between its start and its
// watch, so that a request passed on to it early is not lost. Safe to call
// between fork and exec.
void HoldBackStopRequests();

}  // namespace vortel::cli
