// How much time the updater itself adds to a full update of image 2.08:
//   (a) against the simulated logger in-process,
//   (b) over a pseudo-terminal to the simulator program,
//   (c) over a pseudo-terminal with the simulator pacing every byte as a
//       9600 baud line does, compared with what the line itself allows,
// each against the simulator's own replies and against plain ones, which
// hold nothing beyond the protocol (every acknowledgement the same 8
// bytes), with the frames the logger received; and with --adapters, one
// update at 9600 baud through each kind of USB serial adapter the
// simulator models, all at once in child processes.
// Our own time per frame is the run's time less the fixed pauses, divided
// by the frames exchanged; a frame and its reply take 16.7 ms on the wire
// at 9600 baud, so 1 % of that is 167 us.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/uFWVersions.h"
#include "sim/uLoggerSim.h"
#include "link/uNotifications.h"
#include "update/uSDCommThread.h"
#include "sim/uAdapterStage.h"
#include "sim/uSimPort.h"
#include "support/sim_launcher.h"
#include "link/uWindowMessages.h"

namespace {

using namespace vortel;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::int32_t cIMAGE = 2;
constexpr double cBAUD = 9600;
constexpr double cBITS_PER_BYTE = 10;  // start bit, 8 data bits, stop bit

// The pauses of a run that goes through without a retry: after each
// synchronisation frame, the quiet windows after the replies that decide
// (logger identity, access check, identity and begin requests; the finish
// request's is the pause before the restart), the entry pause, and the two
// restart pauses.
constexpr int cDECISIVE_FRAMES = 4;
constexpr auto cWORKER_PAUSES = cENTRY_PAUSE + cRESTART_CONTROL_PAUSE;
constexpr auto cFIXED_PAUSES = 2 * cSYNC_PAUSE + cDECISIVE_FRAMES * cQUIET_WINDOW + cRESTART_PAUSE + cWORKER_PAUSES;

// Frames of a run without retries: logger identity, access check, three
// controls, identity request (two words and the send), its fetch, three
// words read, begin (three frames), 36 per line, finish (three), restart
// (two).
std::uint32_t FramesOfImage(std::int32_t source) {
  const auto nLines = static_cast<std::uint32_t>(GetFirmwareLastLine(source));
  return 1 + 1 + 3 + 3 + 1 + 3 + 3 + 36 * nLines + 3 + 2;
}

class TTimedWorker : public TSDCommThread {
 public:
  TTimedWorker(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort, std::promise<void>& gone)
      : TSDCommThread(hWindow, cmd, sPort), FGone(gone) {}
  ~TTimedWorker() override { FGone.set_value(); }

 private:
  std::promise<void>& FGone;
};

struct TResult {
  bool bOk = false;
  Seconds wall{};
  Seconds cpu{};
};

Seconds ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto tv = [](const timeval& t) {
    return Seconds(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6);
  };
  return tv(usage.ru_utime) + tv(usage.ru_stime);
}

TResult RunOn(const std::string& sPort) {
  SelectedFirmware = cFW_NONE;
  const THandleWindow hWindow = RegisterWindow();
  std::promise<void> gone;
  auto ended = gone.get_future();
  const auto cpu0 = ProcessCpu();
  const auto t0 = Clock::now();
  TCommThread::Start(std::make_unique<TTimedWorker>(hWindow, 0, sPort, gone));
  ended.wait();
  TResult result;
  result.wall = Clock::now() - t0;
  result.cpu = ProcessCpu() - cpu0;
  while (auto m = PeekWindowMessage(hWindow))
    if (m->wParam == cMSG_DONE) result.bOk = true;
  UnregisterWindow(hWindow);
  return result;
}

// fixed: the pauses that take real time in that run.
void Report(const std::string& name, const TResult& r, std::uint32_t nFrames, Seconds fixed) {
  const double ownPerFrame = Seconds(r.wall - fixed).count() / nFrames;
  const double wirePerFrame = 2 * 8 * cBITS_PER_BYTE / cBAUD;
  std::printf("%-32s %-4s frames %5u  %7.2f s  own %7.1f us/frame  = %6.3f %% of a frame at 9600 baud\n",
              name.c_str(), r.bOk ? "ok" : "FAIL", nFrames, r.wall.count(), ownPerFrame * 1e6,
              100 * ownPerFrame / wirePerFrame);
}

const sim::TDeviceIdentity cDEVICE{26117, 0x0105, 11, 17, 0x0207};

// What the line allows at 9600 baud: every frame and its reply on the wire,
// the synchronisation frames and the fixed pauses.
double WireLimit(std::uint32_t nFrames) {
  const double wireFrame = 2 * 8 * cBITS_PER_BYTE / cBAUD;
  const double syncFrames = 2 * 8 * cBITS_PER_BYTE / cBAUD;
  return nFrames * wireFrame + syncFrames + Seconds(cFIXED_PAUSES).count();
}

struct TAdapterRun {
  const char* pName;
  const char* pPolicy;  // the simulator's --adapter; nullptr: none
};

constexpr TAdapterRun cADAPTER_RUNS[] = {
    {"pseudo-terminal", nullptr},
    {"FTDI, timer 16 ms", "latency-timer:16"},
    {"FTDI, timer 1 ms", "latency-timer:1"},
    {"CDC bridge, 4 ms", "periodic:4"},
    {"idle gap 2 ms", "idle-gap:2"},
};

struct TAdapterResult {
  bool bOk = false;
  double wall = 0;   // the update over the pseudo-terminal
  double cpu = 0;    // the updater's CPU time in it
  double model = 0;  // the same update in-process: the adapter's own time, no overhead
};

// One policy: the update in-process on the line's own clock (what the
// adapter alone costs), then over the simulator's terminal in real time.
TAdapterResult RunAdapter(const TAdapterRun& run) {
  TAdapterResult result;
  auto model = std::make_shared<sim::TLoggerModel>(cDEVICE);
  auto line = sim::RegisterSimPort("sim:adapter", model, static_cast<std::int32_t>(cBAUD));
  if (run.pPolicy != nullptr) line->SetAdapter(*sim::ParseAdapterPolicy(run.pPolicy));
  const TResult inProcess = RunOn("sim:adapter");
  UnregisterComPort("sim:adapter");
  // The worker's own pauses are real sleeps, not on the line's clock.
  result.model = Seconds(line->Now()).count() + Seconds(cWORKER_PAUSES).count();

  std::vector<std::string> extra{"--baud", "9600"};
  if (run.pPolicy != nullptr) extra.insert(extra.end(), {"--adapter", run.pPolicy});
  test::TSimLauncher logger(cDEVICE, {}, extra);
  if (logger.SlavePath().empty()) return result;
  const TResult r = RunOn(logger.SlavePath());
  result.bOk = inProcess.bOk && r.bOk;
  result.wall = r.wall.count();
  result.cpu = r.cpu.count();
  return result;
}

// Every policy in a child process of its own, all at once (a 9600-baud
// update takes minutes); each child writes its result to a pipe.
int RunAdapters() {
  const std::uint32_t nFrames = FramesOfImage(cIMAGE);
  const double limit = WireLimit(nFrames);
  std::vector<std::pair<pid_t, int>> children;
  for (const TAdapterRun& run : cADAPTER_RUNS) {
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const TAdapterResult r = RunAdapter(run);
      const ssize_t n = ::write(fds[1], &r, sizeof r);
      ::_exit(n == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    ::close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  std::vector<std::optional<TAdapterResult>> results;
  for (const auto& [pid, fd] : children) {
    TAdapterResult r;
    const bool bRead = ::read(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::close(fd);
    int iStatus = 0;
    ::waitpid(pid, &iStatus, 0);
    results.push_back(bRead ? std::optional{r} : std::nullopt);
  }
  const double pty = results.front() ? results.front()->wall : 0;
  std::printf("full update of image 2.08 at 9600 baud through each adapter, all at once; wire limit %.2f s\n", limit);
  std::printf("%-18s %-4s %8s %8s %8s %9s %8s %10s %7s\n", "adapter", "", "time", "/wire", "/pty", "adapter", "/wire",
              "own", "CPU");
  bool bAllOk = true;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i]) {
      std::printf("%-18s FAIL (no result)\n", cADAPTER_RUNS[i].pName);
      bAllOk = false;
      continue;
    }
    const TAdapterResult& r = *results[i];
    bAllOk = bAllOk && r.bOk;
    // own: what the run took beyond the adapter's own time, per frame.
    std::printf("%-18s %-4s %7.2fs %8.3f %8.3f %8.2fs %8.3f %7.2f ms %6.2f%%\n", cADAPTER_RUNS[i].pName,
                r.bOk ? "ok" : "FAIL", r.wall, r.wall / limit, pty > 0 ? r.wall / pty : 0.0, r.model, r.model / limit,
                1e3 * (r.wall - r.model) / nFrames, r.wall > 0 ? 100 * r.cpu / r.wall : 0.0);
  }
  std::printf(
      "time: over the simulator's terminal; adapter: the same update in-process on the line's clock,\n"
      "the adapter's own cost without ours; own: (time - adapter) per frame; CPU: the updater's\n");
  return bAllOk ? 0 : 1;
}

// The frames in the simulator's log, synchronisation frames not counted.
std::uint32_t LoggedFrames(const std::filesystem::path& log) {
  std::ifstream in{log};
  std::uint32_t n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("> ") && line != "> 00 00 00 00 00 00 00 00") ++n;
  return n;
}

const char* StyleName(bool bPlain) { return bPlain ? "plain replies" : "simulator's replies"; }

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 1 && std::strcmp(argv[1], "--adapters") == 0) return RunAdapters();
  const bool bSkipPaced = argc > 1 && std::strcmp(argv[1], "--no-paced") == 0;
  const std::uint32_t nFrames = FramesOfImage(cIMAGE);
  std::printf("full update of image 2.08 (%d lines, %u frames), fixed pauses %.2f s\n",
              GetFirmwareLastLine(cIMAGE) + 1, nFrames, Seconds(cFIXED_PAUSES).count());
  bool bOk = true;
  const auto log = std::filesystem::temp_directory_path() / ("update_overhead-" + std::to_string(getpid()) + ".log");
  for (const bool bPlain : {false, true}) {
    sim::TDeviceIdentity device{26117, 0x0105, 11, 17, 0x0207};
    device.plainReplies = bPlain;

    // (a) in-process
    auto model = std::make_shared<sim::TLoggerModel>(device);
    sim::RegisterSimPort("sim:bench", model);
    const TResult a = RunOn("sim:bench");
    UnregisterComPort("sim:bench");
    // In-process the pauses spent on the line pass on the line's own clock.
    Report(std::string{"(a) in-process, "} + StyleName(bPlain), a, model->FramesReceived(), cWORKER_PAUSES);
    bOk = bOk && a.bOk && model->FramesReceived() == nFrames;

    // (b) pseudo-terminal, no pacing
    {
      test::TSimLauncher logger(device, {}, {"--log", log.string()});
      if (logger.SlavePath().empty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
      }
      const TResult b = RunOn(logger.SlavePath());
      logger.Stop();
      Report(std::string{"(b) pseudo-terminal, "} + StyleName(bPlain), b, LoggedFrames(log), cFIXED_PAUSES);
      bOk = bOk && b.bOk;
    }
    if (bSkipPaced) continue;

    // (c) pseudo-terminal at 9600 baud
    test::TSimLauncher logger(device, {}, {"--baud", "9600", "--log", log.string()});
    if (logger.SlavePath().empty()) {
      std::fprintf(stderr, "the simulator did not start\n");
      return 1;
    }
    const TResult c = RunOn(logger.SlavePath());
    logger.Stop();
    const std::uint32_t nLogged = LoggedFrames(log);
    const double limit = WireLimit(nFrames);
    std::printf("(c) 9600 baud, %-19s %-4s frames %5u  %7.2f s, wire limit %7.2f s, ratio %.4f (target <= 1.02)\n",
                StyleName(bPlain), c.bOk ? "ok" : "FAIL", nLogged, c.wall.count(), limit, c.wall.count() / limit);
    std::printf("    updater CPU %.3f s = %.2f %% of the wall time (target < 2 %%)\n", c.cpu.count(),
                100 * c.cpu.count() / c.wall.count());
    bOk = bOk && c.bOk && nLogged == nFrames;
  }
  std::filesystem::remove(log);
  return bOk ? 0 : 1;
}
