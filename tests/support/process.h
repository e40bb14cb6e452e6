// Runs a program as a child process for the tests and benchmarks: chosen
// arguments and environment, standard input from /dev/null or from a
// terminal with typed answers, standard output and error collected as they
// come and read by line or by text with time-outs, signals, exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vortel::test {

using TEnvironment = std::vector<std::pair<std::string, std::string>>;

struct TProcessSetup {
  std::vector<std::string> args;
  // Set in the child's environment, over what this process has.
  TEnvironment env;
  // When given, standard input is a terminal on which this has been typed;
  // WriteIn types more.
  std::optional<std::string> typed;
  // Standard input, output and error are one terminal, the program's
  // controlling terminal in a session of its own; what the program writes
  // there is read into out. HangUp closes it. Not with typed.
  bool bOnTerminal = false;
};

struct TProcessResult {
  std::optional<int> exit;  // none: killed by a signal or did not end in time
  std::string out;
  std::string err;
};

class TProcess {
 public:
  static constexpr std::chrono::seconds cDEFAULT_WAIT{60};

  TProcess(const std::string& sProgram, const TProcessSetup& setup);
  // Kills the program if it still runs.
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  bool Started() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }

  // The next line of standard output, without its end; none when no whole
  // line came in time or the output closed before one.
  std::optional<std::string> ReadLine(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);
  // Reads until standard output (or error) holds text; false when it did
  // not come in time or the program ended without it.
  bool WaitForOut(std::string_view text, std::chrono::milliseconds maxWait = cDEFAULT_WAIT);
  bool WaitForErr(std::string_view text, std::chrono::milliseconds maxWait = cDEFAULT_WAIT);
  // What standard output (after the lines ReadLine took) and standard error
  // held when they closed or the wait ran out.
  std::string Out(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);
  std::string Err(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);

  // Types on the terminal of typed; false without one or when it fails.
  bool WriteIn(std::string_view text);
  void Signal(int iSignal) const;
  // Stops reading standard output and closes it: the program's next write
  // there finds no reader.
  void CloseOut();
  // Closes the terminal of bOnTerminal, as closing a terminal window does:
  // the terminal hangs up, and the program gets SIGHUP.
  void HangUp();

  // The exit status once the program ended, none when it did not end
  // normally in time; it keeps running then.
  std::optional<int> Wait(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);
  // SIGTERM, then Wait.
  std::optional<int> Stop(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);
  // Waits for the end and reads everything; kills the program when it does
  // not end in time.
  TProcessResult Finish(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);

 private:
  void StartOnTerminal(const std::string& sProgram, const TProcessSetup& setup);
  // Reads what is there, waiting at most until the deadline for something.
  void Pump(std::chrono::steady_clock::time_point deadline);
  bool WaitFor(const std::string& stream, std::string_view text, std::chrono::milliseconds maxWait);
  // Pumps until the stream closes or the deadline passes.
  void Drain(const int& fd, std::chrono::milliseconds maxWait);
  // Reaps the program if it ended; true once it has.
  bool Reap(bool bBlock);

  pid_t FPid = -1;
  bool FbReaped = false;
  int FfdOut = -1;
  int FfdErr = -1;
  int FfdTerminal = -1;       // the master side of the input terminal (for bOnTerminal: FfdOut)
  std::size_t FOutTaken = 0;  // what ReadLine and Out took of out
  std::size_t FErrTaken = 0;  // what Err took of err
  TProcessResult FResult;
};

// Runs the program to its end with /dev/null as input.
TProcessResult RunProcess(const std::string& sProgram, const TProcessSetup& setup,
                          std::chrono::milliseconds maxWait = TProcess::cDEFAULT_WAIT);

}  // namespace vortel::test
