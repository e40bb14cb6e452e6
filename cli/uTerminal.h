// What the command line needs from the terminal it runs in: whether a
// stream is one, how wide it is, Ctrl+C, and going on when the output or
// the terminal goes away.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace vortel::cli {

enum class TStream { In, Out, Err };

bool IsTerminal(TStream stream);
// The width of the terminal behind stream in columns; 0 when unknown.
std::size_t TerminalColumns(TStream stream);

// From now on, for the rest of the process, losing the output does not end
// it: a write to a pipe without a reader fails with an error instead, and a
// hang-up of the terminal (SIGHUP) is only noted for TerminalHungUp.
void KeepRunningWhenOutputGoes();
// Whether the terminal hung up since KeepRunningWhenOutputGoes.
bool TerminalHungUp();

// Exit status after a second Ctrl+C: 128 + the number of the interrupt
// signal, as shells report a program the signal ended.
inline constexpr int cEXIT_INTERRUPTED = 130;

// Watches Ctrl+C while it lives. The first one calls onFirst on the thread
// of the event loop (never inside the signal handler); a second one ends
// the process at once with cEXIT_INTERRUPTED. Needs a running
// QCoreApplication event loop. One watch at a time.
class TInterruptWatch {
 public:
  explicit TInterruptWatch(std::function<void()> onFirst);
  ~TInterruptWatch();
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vortel::cli
