// How much time the updater itself adds to a full update of image 2.08:
//   (a) against the simulated logger in-process,
//   (b) over a pseudo-terminal to the simulator program,
//   (c) over a pseudo-terminal with the simulator pacing every byte as a
//       9600 baud line does, compared with what the line itself allows,
// each against the simulator's own replies and against plain ones, which
// hold nothing beyond the protocol (every acknowledgement the same 8
// bytes), with the frames the logger received.
// Our own time per frame is the run's time less the fixed pauses, divided
// by the frames exchanged; a frame and its reply take 16.7 ms on the wire
// at 9600 baud, so 1 % of that is 167 us.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "firmware/uFWVersions.h"
#include "sim/uLoggerSim.h"
#include "link/uNotifications.h"
#include "update/uSDCommThread.h"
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
    const double wireFrame = 2 * 8 * cBITS_PER_BYTE / cBAUD;
    const double syncFrames = 2 * 8 * cBITS_PER_BYTE / cBAUD;
    const double limit = nFrames * wireFrame + syncFrames + Seconds(cFIXED_PAUSES).count();
    std::printf("(c) 9600 baud, %-19s %-4s frames %5u  %7.2f s, wire limit %7.2f s, ratio %.4f (target <= 1.02)\n",
                StyleName(bPlain), c.bOk ? "ok" : "FAIL", nLogged, c.wall.count(), limit, c.wall.count() / limit);
    std::printf("    updater CPU %.3f s = %.2f %% of the wall time (target < 2 %%)\n", c.cpu.count(),
                100 * c.cpu.count() / c.wall.count());
    bOk = bOk && c.bOk && nLogged == nFrames;
  }
  std::filesystem::remove(log);
  return bOk ? 0 : 1;
}
