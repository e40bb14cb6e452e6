/*
 * Starts a child with posix_spawn, on pipes or a pseudo-terminal, and gathers its output and exit
 * status under deadlines. Pump is where output is read: it appends to FResult, and the waiting
 * methods call it in loops until their condition holds or time runs out. FResult keeps everything,
 * while ReadLine, Out and Err only move offsets over it, so WaitForOut also finds text in lines
 * already taken and Finish returns the whole output. Reap collects the status once; after that the
 * pid may belong to another process, so Signal and the destructor leave it alone.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>

extern char** environ;

namespace vortel::test {
namespace {

using TClock = std::chrono::steady_clock;
// The longest single poll, so that Finish and Wait look for the program's end at least this often
// while a stream is silent.
constexpr std::chrono::milliseconds cPOLL_STEP{50};
constexpr std::chrono::milliseconds cWAIT_STEP{10};

// This process's environment with the given variables set over it.
std::vector<std::string> Environment(const TEnvironment& over) {
  std::vector<std::string> env;
  for (char** p = environ; *p != nullptr; ++p) {
    const std::string entry = *p;
    const std::string name = entry.substr(0, entry.find('='));
    bool bReplaced = false;
    for (const auto& [key, value] : over) bReplaced = bReplaced || key == name;
    // Left out here and added below, so that the child does not get both the old and the new value
    // of a name.
    if (!bReplaced) env.push_back(entry);
  }
  for (const auto& [key, value] : over) env.push_back(key + "=" + value);
  return env;
}

// The pointers lead into the strings of texts, which must stay alive and unchanged until the spawn
// is done. The closing null marks the end of the list for exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

TProcess::TProcess(const std::string& sProgram, const TProcessSetup& setup) {
  if (setup.bOnTerminal) {
    StartOnTerminal(sProgram, setup);
    return;
  }
  std::array<int, 2> out{-1, -1};
  std::array<int, 2> err{-1, -1};
  // Close-on-exec keeps these ends out of other children; a stray copy of a write end would hold
  // the stream open after the program has ended.
  if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) return;
  FfdOut = out[0];
  FfdErr = err[0];

  int fdInput = -1;
  if (setup.typed) {
    int fdSlave = -1;
    if (::openpty(&FfdTerminal, &fdSlave, nullptr, nullptr, nullptr) != 0) return;
    ::fcntl(FfdTerminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(fdSlave, F_SETFD, FD_CLOEXEC);
    // Typed ahead: the terminal keeps the lines until the program reads them.
    [[maybe_unused]] const ssize_t n = ::write(FfdTerminal, setup.typed->data(), setup.typed->size());
    fdInput = fdSlave;
  } else {
    fdInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  std::vector<std::string> args = setup.args;
  args.insert(args.begin(), sProgram);
  std::vector<std::string> env = Environment(setup.env);
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fdInput, STDIN_FILENO);
  // dup2 clears close-on-exec on the copy, so the child keeps just its standard streams. This
  // process closes its own write ends after the spawn, or Pump would never see the end of a
  // stream.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) FPid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fdInput);
  ::close(out[1]);
  ::close(err[1]);
}

void TProcess::StartOnTerminal(const std::string& sProgram, const TProcessSetup& setup) {
  int fdSlave = -1;
  // The master side serves as FfdOut and FfdErr stays -1, so all the program writes, errors
  // included, lands in FResult.out.
  if (::openpty(&FfdOut, &fdSlave, nullptr, nullptr, nullptr) != 0) return;
  ::fcntl(FfdOut, F_SETFD, FD_CLOEXEC);
  const char* pSlave = ::ttyname(fdSlave);
  const std::string sSlave = pSlave != nullptr ? pSlave : "";
  std::vector<std::string> args = setup.args;
  args.insert(args.begin(), sProgram);
  std::vector<std::string> env = Environment(setup.env);
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  // In a session of its own the child opens the terminal as its first file,
  // which makes it the session's controlling terminal.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, sSlave.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  if (sSlave.empty() || ::posix_spawn(&FPid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) FPid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fdSlave);
}

void TProcess::CloseOut() {
  if (FfdOut < 0) return;
  ::close(FfdOut);
  // poll skips a negative descriptor and the waiting loops take it as a closed stream; a second
  // call does nothing.
  FfdOut = -1;
}

void TProcess::HangUp() { CloseOut(); }

TProcess::~TProcess() {
  if (FPid > 0 && !FbReaped) {
    ::kill(FPid, SIGKILL);
    // Waits for the killed child, which would otherwise stay behind as a zombie.
    Reap(true);
  }
  for (const int fd : {FfdOut, FfdErr, FfdTerminal})
    if (fd >= 0) ::close(fd);
}

void TProcess::Pump(TClock::time_point deadline) {
  std::array<pollfd, 2> fds{pollfd{FfdOut, POLLIN, 0}, pollfd{FfdErr, POLLIN, 0}};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
  // Past the deadline this is 0, which still picks up what is ready; with 300 ms left it is 50,
  // with 20 ms left 20.
  const int iWait = static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), cPOLL_STEP).count());
  if (::poll(fds.data(), fds.size(), iWait) <= 0) return;
  std::array<char, 4096> buffer{};
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // A hang-up can come with data still unread, so it is read like input. Once nothing is left, a
    // pipe gives 0 and a terminal's master an error, and both count as the end.
    if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
    if (n > 0) {
      (i == 0 ? FResult.out : FResult.err).append(buffer.data(), static_cast<std::size_t>(n));
    } else {
      // The end of the stream: no more polling it.
      ::close(fds[i].fd);
      (i == 0 ? FfdOut : FfdErr) = -1;
    }
  }
}

bool TProcess::WaitFor(const std::string& stream, std::string_view text, std::chrono::milliseconds maxWait) {
  const auto deadline = TClock::now() + maxWait;
  // stream refers to a member of FResult that Pump extends. The search comes before the time
  // check, so text already there is found even with no wait.
  while (stream.find(text) == std::string::npos) {
    if (TClock::now() >= deadline || (FfdOut < 0 && FfdErr < 0)) return false;
    Pump(deadline);
  }
  return true;
}

bool TProcess::WaitForOut(std::string_view text, std::chrono::milliseconds maxWait) {
  return WaitFor(FResult.out, text, maxWait);
}

bool TProcess::WaitForErr(std::string_view text, std::chrono::milliseconds maxWait) {
  return WaitFor(FResult.err, text, maxWait);
}

void TProcess::Signal(int iSignal) const {
  if (FPid > 0 && !FbReaped) ::kill(FPid, iSignal);
}

TProcessResult TProcess::Finish(std::chrono::milliseconds maxWait) {
  const auto deadline = TClock::now() + maxWait;
  while (FPid > 0 && !FbReaped) {
    // With both streams closed this only waits a step.
    Pump(deadline);
    // Reaping comes before the time check, so a program that ended just by the deadline keeps its
    // status instead of being killed.
    if (Reap(false) || TClock::now() < deadline) continue;
    ::kill(FPid, SIGKILL);
    Reap(true);
  }
  // Whatever is still in the pipes.
  while (FfdOut >= 0 || FfdErr >= 0) Pump(TClock::now() + cPOLL_STEP);
  return FResult;
}

bool TProcess::Reap(bool bBlock) {
  if (FPid <= 0 || FbReaped) return FbReaped;
  int iStatus = 0;
  // With WNOHANG waitpid gives 0 while the program runs; that and an error both mean not reaped.
  if (::waitpid(FPid, &iStatus, bBlock ? 0 : WNOHANG) != FPid) return false;
  FbReaped = true;
  // A death by signal leaves exit empty, although the program counts as reaped.
  if (WIFEXITED(iStatus)) FResult.exit = WEXITSTATUS(iStatus);
  return true;
}

std::optional<int> TProcess::Wait(std::chrono::milliseconds maxWait) {
  const auto deadline = TClock::now() + maxWait;
  // Reading on keeps a program that writes much from blocking on a full pipe.
  while (!Reap(false) && TClock::now() < deadline) {
    if (FfdOut >= 0 || FfdErr >= 0) {
      Pump(deadline);
    } else {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(cWAIT_STEP, maxWait));
    }
  }
  return FResult.exit;
}

std::optional<int> TProcess::Stop(std::chrono::milliseconds maxWait) {
  Signal(SIGTERM);
  return Wait(maxWait);
}

std::optional<std::string> TProcess::ReadLine(std::chrono::milliseconds maxWait) {
  const auto deadline = TClock::now() + maxWait;
  std::size_t end = std::string::npos;
  // With "ab\ncd" read, the first call returns "ab" and sets FOutTaken to 3; the next finds no
  // line end and leaves "cd" for Out.
  while ((end = FResult.out.find('\n', FOutTaken)) == std::string::npos) {
    if (TClock::now() >= deadline || FfdOut < 0) return std::nullopt;
    Pump(deadline);
  }
  std::string line = FResult.out.substr(FOutTaken, end - FOutTaken);
  FOutTaken = end + 1;
  return line;
}

void TProcess::Drain(const int& fd, std::chrono::milliseconds maxWait) {
  const auto deadline = TClock::now() + maxWait;
  while (fd >= 0 && TClock::now() < deadline) Pump(deadline);
}

std::string TProcess::Out(std::chrono::milliseconds maxWait) {
  // Drain takes the descriptor by reference, so it notices when Pump sets it to -1. Both streams
  // are read meanwhile.
  Drain(FfdOut, maxWait);
  std::string text = FResult.out.substr(FOutTaken);
  FOutTaken = FResult.out.size();
  return text;
}

std::string TProcess::Err(std::chrono::milliseconds maxWait) {
  Drain(FfdErr, maxWait);
  std::string text = FResult.err.substr(FErrTaken);
  FErrTaken = FResult.err.size();
  return text;
}

bool TProcess::WriteIn(std::string_view text) {
  if (FfdTerminal < 0) return false;
  // A partial write also gives false, though its first bytes have been typed.
  return ::write(FfdTerminal, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

TProcessResult RunProcess(const std::string& sProgram, const TProcessSetup& setup,
                          std::chrono::milliseconds maxWait) {
  TProcess process(sProgram, setup);
  return process.Finish(maxWait);
}

}  // namespace vortel::test
