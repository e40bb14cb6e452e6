/*
 * Starts an update worker on a port, waits for the signal from its destructor and then moves the
 * posted messages into a TUpdateRun. The worker variants differ in their waits: one records them
 * and calls a hook, the other really sleeps. The hook is how the helpers press Cancel or unplug
 * the logger at a chosen pause. Settings are globals that outlast a run, so tests reset them in
 * between.
 */
#include "support/update_run.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"

namespace vortel::test {

using namespace std::chrono_literals;

// Leaves out cMSG_ATTEMPT_FAILED as well as progress, so expected lists hold neither.
std::vector<TNote> TUpdateRun::Notes() const {
  std::vector<TNote> notes;
  for (const auto& m : messages)
    if (m.wParam != cMSG_PROGRESS && m.wParam != cMSG_ATTEMPT_FAILED) notes.emplace_back(m.wParam, m.lParam);
  return notes;
}

std::vector<std::int32_t> TUpdateRun::Progress() const {
  std::vector<std::int32_t> progress;
  for (const auto& m : messages)
    if (m.wParam == cMSG_PROGRESS) progress.push_back(m.lParam);
  return progress;
}

TNote TUpdateRun::Final() const {
  // A kind of ~0u stands for "nothing was posted", so a comparison fails instead of back() being
  // called on an empty vector.
  if (messages.empty()) return {~0u, 0};
  return {messages.back().wParam, messages.back().lParam};
}

// The vector is held by reference and must live until the worker is freed.
TQuickSDCommThread::TQuickSDCommThread(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort,
                                       std::vector<std::chrono::milliseconds>& sleeps, TOnSleep onSleep)
    : TSDCommThread(hWindow, cmd, sPort), FSleeps(sleeps), FOnSleep(std::move(onSleep)) {}

TQuickSDCommThread::~TQuickSDCommThread() {
  if (OnGone) OnGone();
}

// The hook runs inside the worker's wait, so the worker goes on only when it returns. A hook that
// sleeps thereby restores the real wait.
void TQuickSDCommThread::Sleep(std::chrono::milliseconds duration) {
  FSleeps.push_back(duration);
  if (FOnSleep) FOnSleep(duration);
}

namespace {

// A plain update worker that tells when it has been freed.
class TSignallingSDCommThread : public TSDCommThread {
 public:
  using TSDCommThread::TSDCommThread;
  ~TSignallingSDCommThread() override {
    if (OnGone) OnGone();
  }
  std::function<void()> OnGone;
};

}  // namespace

TUpdateRun RunUpdateOn(const std::string& sPort, bool bRealWaits, TQuickSDCommThread::TOnSleep onSleep) {
  TUpdateRun run;
  const THandleWindow hWindow = RegisterWindow();
  // Without a receiver every notification is dropped and the run looks
  // silent; say so rather than leave a run with no notifications to explain.
  EXPECT_NE(hWindow, cNO_WINDOW) << "no window to receive the notifications";
  // std::function needs a copyable target and a promise can only be moved, hence the shared
  // pointer. The worker's copy also keeps the promise alive until the destructor sets it.
  auto gone = std::make_shared<std::promise<void>>();
  auto done = gone->get_future();
  // With real waits the hook is not used and run.sleeps stays empty.
  if (bRealWaits) {
    auto worker = std::make_unique<TSignallingSDCommThread>(hWindow, 0, sPort);
    worker->OnGone = [gone] { gone->set_value(); };
    TCommThread::Start(std::move(worker));
  } else {
    auto worker = std::make_unique<TQuickSDCommThread>(hWindow, 0, sPort, run.sleeps, std::move(onSleep));
    worker->OnGone = [gone] { gone->set_value(); };
    TCommThread::Start(std::move(worker));
  }
  // A full update over a pseudo-terminal with real waits takes some seconds.
  EXPECT_EQ(done.wait_for(120s), std::future_status::ready) << "the worker did not end";
  while (auto m = PeekWindowMessage(hWindow)) run.messages.push_back(*m);
  UnregisterWindow(hWindow);
  return run;
}

TUpdateRun RunUntilEntryPause(const std::string& sPort) {
  // Asks for the recording worker because only that one calls the hook. Waits other than
  // cENTRY_PAUSE are slept here; the entry pause itself is skipped. CancelRequested stays true
  // afterwards until ResetUpdateSettings clears it.
  return RunUpdateOn(sPort, false, [](std::chrono::milliseconds d) {
    if (d == cENTRY_PAUSE) {
      CancelRequested = true;
    } else {
      std::this_thread::sleep_for(d);
    }
  });
}

void ExpectUnplugEndsAsGone(const std::string& sPort, const std::function<void()>& unplug) {
  const auto run = RunUpdateOn(sPort, false, [&](std::chrono::milliseconds d) {
    if (d == cENTRY_PAUSE) unplug();
  });
  EXPECT_EQ(run.Final(), (TNote{cMSG_RESULT, cEX_PORT_ERROR}));
  // The reason goes just before the final notification.
  const auto notes = run.Notes();
  // Fewer than two notes would make the index below wrap around, so the function returns here.
  ASSERT_GE(notes.size(), 2u);
  const auto& [uKind, iPayload] = notes[notes.size() - 2];
  EXPECT_EQ(uKind, cMSG_PORT_FAILURE);
  EXPECT_EQ(UnpackPortError(iPayload).failure, TPortFailure::Gone)
      << "system error " << UnpackPortError(iPayload).iOsError;
}

void ResetUpdateSettings() {
  CancelRequested = false;
  CheckClass = true;
  ReadInfoOnly = false;
  ExpectedLogger = {};
  SelectedFirmware = cFW_NONE;
  FileLines.clear();
  FileHeader = TBl3FileHeader{};
}

}  // namespace vortel::test
