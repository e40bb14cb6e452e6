// The simulator program as a child process, for tests, benchmarks and
// scripts that drive an updater against it: started with its options, its
// standard output and error kept, stopped with a signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "link/uPosixFd.h"

namespace vortel::sim {

class TSimProcess {
 public:
  static constexpr std::chrono::seconds cDEFAULT_WAIT{10};

  // Starts sProgram with these options. Started() tells whether it could.
  TSimProcess(const std::string& sProgram, std::vector<std::string> args);
  // Kills it if it still runs.
  ~TSimProcess();
  TSimProcess(const TSimProcess&) = delete;
  TSimProcess& operator=(const TSimProcess&) = delete;

  bool Started() const { return FbStarted; }

  // The first line it prints: the terminal to open; empty when none came in
  // time. Read once, then kept.
  const std::string& SlavePath(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);

  void Signal(int iSignal) const;
  // The exit status, or none if it did not end normally in time.
  std::optional<int> Wait(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);
  // SIGTERM, then Wait.
  std::optional<int> Stop(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);

  // What it printed on standard output (after the first line, if that was
  // read) and on standard error, until it closed them or the wait ran out.
  std::string Out(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);
  std::string Err(std::chrono::milliseconds maxWait = cDEFAULT_WAIT);

 private:
  TFileDescriptor FOut;
  TFileDescriptor FErr;
  pid_t FPid = -1;
  bool FbStarted = false;
  std::optional<std::string> FsSlavePath;
  std::optional<int> FExit;
};

}  // namespace vortel::sim
