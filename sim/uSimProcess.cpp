/*
 * Spawns a program with its standard output and error on two pipes, then reads the pipes and polls
 * for the exit, each against a deadline. SlavePath takes the first line of standard output and Out
 * takes what follows, so SlavePath has to come before Out. The exit status is stored once the
 * child is reaped, and from then on neither a signal nor a wait goes to its pid.
 */
#include "sim/uSimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <thread>

extern char** environ;

namespace vortel::sim {
namespace {

using TClock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds cPOLL_STEP{50};
constexpr std::chrono::milliseconds cWAIT_STEP{10};

// A pipe whose ends are not inherited by anything but the child's standard
// streams.
bool MakePipe(TFileDescriptor& read, TFileDescriptor& write) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return false;
  read.Reset(fds[0]);
  write.Reset(fds[1]);
  return true;
}

// Reads until a line ends (with bLine) or the pipe closes, at most until the
// deadline.
std::string ReadPipe(int fd, bool bLine, TClock::time_point deadline) {
  std::string text;
  while (fd >= 0 && TClock::now() < deadline && !(bLine && text.ends_with('\n'))) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(cPOLL_STEP.count())) <= 0) continue;
    char ch = 0;
    // One byte at a time, so that nothing after the line end is taken from the pipe: Out still
    // finds it there.
    if (::read(fd, &ch, 1) != 1) break;
    text += ch;
  }
  return text;
}

}  // namespace

TSimProcess::TSimProcess(const std::string& sProgram, std::vector<std::string> args) {
  TFileDescriptor outWrite;
  TFileDescriptor errWrite;
  if (!MakePipe(FOut, outWrite) || !MakePipe(FErr, errWrite)) return;
  args.insert(args.begin(), sProgram);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
  FbStarted = ::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
}

TSimProcess::~TSimProcess() {
  if (FbStarted && !FExit) {
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }
}

const std::string& TSimProcess::SlavePath(std::chrono::milliseconds maxWait) {
  // An empty result is kept as well: after a first call that ran out of time, later calls return
  // empty at once.
  if (!FsSlavePath) {
    std::string line = ReadPipe(FOut.Get(), true, TClock::now() + maxWait);
    if (line.ends_with('\n')) {
      line.pop_back();
    } else {
      line.clear();
    }
    FsSlavePath = line;
  }
  return *FsSlavePath;
}

void TSimProcess::Signal(int iSignal) const {
  // The pid of a reaped child may already belong to another process.
  if (FbStarted && !FExit) ::kill(FPid, iSignal);
}

std::optional<int> TSimProcess::Wait(std::chrono::milliseconds maxWait) {
  const auto deadline = TClock::now() + maxWait;
  while (FbStarted && !FExit) {
    int iStatus = 0;
    // Tried before the deadline is checked, so a wait of 0 ms still collects a child that has
    // ended.
    if (::waitpid(FPid, &iStatus, WNOHANG) == FPid) {
      // An exit with 3 gives 3, death by a signal gives -1.
      FExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
      break;
    }
    if (TClock::now() >= deadline) break;
    std::this_thread::sleep_for(cWAIT_STEP);
  }
  return FExit;
}

std::optional<int> TSimProcess::Stop(std::chrono::milliseconds maxWait) {
  Signal(SIGTERM);
  return Wait(maxWait);
}

std::string TSimProcess::Out(std::chrono::milliseconds maxWait) {
  return ReadPipe(FOut.Get(), false, TClock::now() + maxWait);
}

std::string TSimProcess::Err(std::chrono::milliseconds maxWait) {
  return ReadPipe(FErr.Get(), false, TClock::now() + maxWait);
}

}  // namespace vortel::sim
