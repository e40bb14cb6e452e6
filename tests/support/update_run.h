// Runs one update worker to its end and collects what it posted, for the
// tests of the update sequence in-process and over a pseudo-terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "update/uSDCommThread.h"
#include "link/uWindowMessages.h"

namespace vortel::test {

using TNote = std::pair<std::uint32_t, std::int32_t>;  // kind, payload

struct TUpdateRun {
  std::vector<TWindowMessage> messages;
  std::vector<std::chrono::milliseconds> sleeps;

  // Every notification but progress, in order.
  std::vector<TNote> Notes() const;
  std::vector<std::int32_t> Progress() const;
  TNote Final() const;
};

// The update worker with its waits recorded instead of slept; onSleep, when
// given, is called after each, e.g. to press Cancel during a pause.
class TQuickSDCommThread : public TSDCommThread {
 public:
  using TOnSleep = std::function<void(std::chrono::milliseconds)>;
  TQuickSDCommThread(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort,
                     std::vector<std::chrono::milliseconds>& sleeps, TOnSleep onSleep);
  ~TQuickSDCommThread() override;
  std::function<void()> OnGone;

 protected:
  void Sleep(std::chrono::milliseconds duration) override;

 private:
  std::vector<std::chrono::milliseconds>& FSleeps;
  TOnSleep FOnSleep;
};

// Runs a worker on sPort until it has freed itself. With bRealWaits the
// worker is a plain TSDCommThread and really waits.
TUpdateRun RunUpdateOn(const std::string& sPort, bool bRealWaits = false, TQuickSDCommThread::TOnSleep onSleep = {});

// Runs a worker on sPort with its real waits until the entry pause (the
// 2000 ms after control 1), where Cancel is pressed: for runs whose point
// is how they get there.
TUpdateRun RunUntilEntryPause(const std::string& sPort);

// Runs a worker on sPort (the waits recorded, not slept) and unplugs the
// logger at the entry pause; the run must end as a failed port call that
// says the device is gone.
void ExpectUnplugEndsAsGone(const std::string& sPort, const std::function<void()>& unplug);

// Resets the settings and the catalogue's selection and file to their state
// at program start.
void ResetUpdateSettings();

}  // namespace vortel::test
