// The command line's terminal on Windows: the console. A stream is a
// terminal when it is a console; the live lines and the progress bar move
// the cursor with escape sequences, which a console processes once asked
// to (Windows 10 and later), so an output stream counts as a terminal only
// then. Windows has no SIGPIPE: a write to a pipe without a reader simply
// fails. Closing the console is the hang-up.
#include "link/uWin32.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "cli/console/uConsole_win32.h"
#include "cli/console/uTerminal.h"

namespace vortel::cli {
namespace {

// The system ends a process this long after a close event at the latest;
// the program gets a little less to end by itself.
constexpr DWORD cCLOSE_GRACE_MS = 4000;

HANDLE StdHandle(TStream stream) {
  switch (stream) {
    case TStream::In: return ::GetStdHandle(STD_INPUT_HANDLE);
    case TStream::Out: return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case TStream::Err: return ::GetStdHandle(STD_ERROR_HANDLE);
  }
  return nullptr;
}

// A pipe, a file or a device such as NUL is no console.
bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(h, &mode) != FALSE;
}

bool UseEscapeSequences(HANDLE h) {
  DWORD mode = 0;
  if (!::GetConsoleMode(h, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

// The handler's state. The callback is called with the lock held, so that
// a watch that ends waits for a call under way.
std::mutex gMutex;
std::function<void(TStopRequest)> gOnStop;
std::atomic<int> gnStops{0};
std::atomic<bool> gbClosed{false};
// Requests held back until a watch takes them: whether to, and the first.
bool gbHoldBack = false;
std::optional<TStopRequest> gHeld;

bool IsCloseEvent(DWORD dwEvent) {
  return dwEvent == CTRL_CLOSE_EVENT || dwEvent == CTRL_LOGOFF_EVENT || dwEvent == CTRL_SHUTDOWN_EVENT;
}

// Runs on a thread the system starts for each event. FALSE hands the event
// on to the system's default, which ends the process.
BOOL WINAPI OnConsoleEvent(DWORD dwEvent) {
  const bool bClose = IsCloseEvent(dwEvent);
  if (bClose) gbClosed = true;
  if (!bClose && dwEvent != CTRL_C_EVENT && dwEvent != CTRL_BREAK_EVENT) return FALSE;
  const TStopRequest request = dwEvent == CTRL_C_EVENT ? TStopRequest::Interrupt : TStopRequest::Terminate;
  {
    const std::lock_guard lock{gMutex};
    if (!gOnStop) {
      if (!gbHoldBack) return FALSE;
      if (!gHeld) gHeld = request;
      return TRUE;
    }
    if (gnStops.fetch_add(1) == 0) {
      gOnStop(request);
    } else if (request == TStopRequest::Interrupt) {
      // A progress bar may stand on the line; leave the prompt a fresh one.
      DWORD nWritten = 0;
      ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "\n", 1, &nWritten, nullptr);
      ::ExitProcess(static_cast<UINT>(cEXIT_INTERRUPTED));
    }
  }
  // The console is going: the run ends at its next frame, and the process
  // when it has; the system ends it after the grace at the latest.
  if (bClose) ::Sleep(cCLOSE_GRACE_MS);
  return TRUE;
}

void InstallConsoleHandler() {
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
}

}  // namespace

bool IsTerminal(TStream stream) {
  const HANDLE h = StdHandle(stream);
  if (!IsConsole(h)) return false;
  return stream == TStream::In || UseEscapeSequences(h);
}

std::size_t TerminalColumns(TStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(StdHandle(stream), &info)) return 0;
  const int nColumns = info.srWindow.Right - info.srWindow.Left + 1;
  return nColumns > 0 ? static_cast<std::size_t>(nColumns) : 0;
}

void KeepRunningWhenOutputGoes() {
  // An update started by a bench holds its requests back from its start.
  if (std::getenv(cHOLD_STOP_REQUESTS_VARIABLE) != nullptr) HoldBackStopRequests();
  InstallConsoleHandler();
}

void ShowOutputAsUtf8() { ::SetConsoleOutputCP(CP_UTF8); }

void HoldBackStopRequests() {
  {
    const std::lock_guard lock{gMutex};
    gbHoldBack = true;
  }
  InstallConsoleHandler();
}

bool TerminalHungUp() { return gbClosed.load(); }

TConsoleInterrupts::TConsoleInterrupts(std::function<void(TStopRequest)> onStop) {
  InstallConsoleHandler();
  const std::lock_guard lock{gMutex};
  gnStops = 0;
  gOnStop = std::move(onStop);
  if (gHeld && gOnStop) {
    gnStops = 1;
    gOnStop(*gHeld);
    gHeld.reset();
  }
}

TConsoleInterrupts::~TConsoleInterrupts() {
  const std::lock_guard lock{gMutex};
  gOnStop = nullptr;
}

}  // namespace vortel::cli
