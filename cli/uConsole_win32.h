// The console's control events on Windows, without Qt: the part of the
// command line's Ctrl+C handling that the system drives (uTerminal_win32.cpp),
// kept apart from the part that needs Qt's event loop (TInterruptWatch, in
// uInterruptWatch_win32.cpp), so that it is tested on its own.
#pragma once

#include <functional>

namespace vortel::cli {

// While it lives, the first Ctrl+C or Ctrl+Break calls onInterrupt, on the
// thread the system runs the event on; a second one ends the process at
// once with cEXIT_INTERRUPTED. Closing the console (or logging off, or
// shutting down) counts as an interrupt too, and the program then has a few
// seconds to end by itself before the system ends it. One at a time.
// Without one, Ctrl+C ends the process as the system does by default.
class TConsoleInterrupts {
 public:
  explicit TConsoleInterrupts(std::function<void()> onInterrupt);
  ~TConsoleInterrupts();
  TConsoleInterrupts(const TConsoleInterrupts&) = delete;
  TConsoleInterrupts& operator=(const TConsoleInterrupts&) = delete;
};

}  // namespace vortel::cli
