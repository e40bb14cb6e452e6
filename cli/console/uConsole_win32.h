// The console's control events on Windows, without Qt: the part of the
// command line's Ctrl+C handling that the system drives (uTerminal_win32.cpp),
// kept apart from the part that needs Qt's event loop (TInterruptWatch, in
// uInterruptWatch_win32.cpp), so that it is tested on its own.
#pragma once

#include <functional>

#include "cli/console/uTerminal.h"

namespace vortel::cli {

// The environment variable by which a bench tells an update it starts to
// hold requests to stop back until it watches for them (a Windows process
// cannot be set up between its creation and its first instruction).
inline constexpr char cHOLD_STOP_REQUESTS_VARIABLE[] = "VORTEL_HOLD_STOP_REQUESTS";

// While it lives, the first request to stop calls onStop, on the thread the
// system runs the event on: Ctrl+C is an interrupt; Ctrl+Break (which a
// bench passes on to its updates), closing the console, logging off and
// shutting down are requests to terminate, which never end the process by
// themselves. A Ctrl+C after any earlier request ends the process at once
// with cEXIT_INTERRUPTED. After a close event the program has a few seconds
// to end by itself before the system ends it. One at a time. A request held
// back before it (HoldBackStopRequests) arrives as it is made. Without one,
// and without holding back, a request ends the process as the system does
// by default.
class TConsoleInterrupts {
 public:
  explicit TConsoleInterrupts(std::function<void(TStopRequest)> onStop);
  ~TConsoleInterrupts();
  TConsoleInterrupts(const TConsoleInterrupts&) = delete;
  TConsoleInterrupts& operator=(const TConsoleInterrupts&) = delete;
};

}  // namespace vortel::cli
