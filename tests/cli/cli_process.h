// Runs vortel-fwupdate-cli as a child process for the end-to-end tests:
// chosen arguments and environment, standard input from /dev/null or from a
// terminal with typed answers, standard output and error collected as they
// come.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vortel::test {

using TEnvironment = std::vector<std::pair<std::string, std::string>>;

struct TCliSetup {
  std::vector<std::string> args;
  // Set in the child's environment, over what this process has.
  TEnvironment env;
  // When given, standard input is a terminal on which this has been typed.
  std::optional<std::string> typed;
  // Standard input, output and error are one terminal, the program's
  // controlling terminal in a session of its own; what the program writes
  // there is read into out. HangUp closes it. Not with typed.
  bool bOnTerminal = false;
};

struct TCliResult {
  std::optional<int> exit;  // none: killed by a signal or did not end in time
  std::string out;
  std::string err;
};

class TCliProcess {
 public:
  static constexpr std::chrono::seconds cDEFAULT_WAIT{60};

  TCliProcess(const std::string& sProgram, const TCliSetup& setup);
  ~TCliProcess();
  TCliProcess(const TCliProcess&) = delete;
  TCliProcess& operator=(const TCliProcess&) = delete;

  bool Started() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  // Reads until standard output (or error) holds text; false when it did
  // not come in time or the program ended without it.
  bool WaitForOut(std::string_view text, std::chrono::milliseconds maxWait = cDEFAULT_WAIT);
  bool WaitForErr(std::string_view text, std::chrono::milliseconds maxWait = cDEFAULT_WAIT);
  void Signal(int iSignal) const;
  // Stops reading standard output and closes it: the program's next write
  // there finds no reader.
  void CloseOut();
  // Closes the terminal of bOnTerminal, as closing a terminal window does:
  // the terminal hangs up, and the program gets SIGHUP.
  void HangUp();
  // Waits for the end and reads everything; kills the program when it does
  // not end in time.
  TCliResult Finish(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);

 private:
  void StartOnTerminal(const std::string& sProgram, const TCliSetup& setup);
  // Reads what is there, waiting at most until the deadline for something.
  void Pump(std::chrono::steady_clock::time_point deadline);
  bool WaitFor(const std::string& stream, std::string_view text, std::chrono::milliseconds maxWait);

  pid_t FPid = -1;
  bool FbReaped = false;
  int FfdOut = -1;
  int FfdErr = -1;
  int FfdTerminal = -1;  // the master side of the input terminal (for bOnTerminal: FfdOut)
  TCliResult FResult;
};

// Runs the program to its end with /dev/null as input.
TCliResult RunCli(const std::string& sProgram, const TCliSetup& setup,
                  std::chrono::milliseconds maxWait = TCliProcess::cDEFAULT_WAIT);

}  // namespace vortel::test
