#include "sim/uSimPort.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <tuple>
#include <span>
#include <utility>
#include <vector>

namespace vortel::sim {

namespace {

using TTime = std::chrono::nanoseconds;

// Start, eight data bits and stop bit.
constexpr std::int64_t cLINE_BITS_PER_BYTE = 10;

TTime ByteTime(std::int32_t iBaud) {
  if (iBaud <= 0) {
    return TTime::zero();
  }
  return std::chrono::duration_cast<TTime>(std::chrono::seconds{cLINE_BITS_PER_BYTE}) / iBaud;
}

}  // namespace

struct TSimLine::TState {
  // A byte on its way to the host, and when it gets there.
  struct TArrival {
    TTime at;
    TWireByte byte;
  };

  TState(std::shared_ptr<TLoggerModel> model, std::int32_t iBaud)
      : FModel(std::move(model)), FByteTime(ByteTime(iBaud)) {}

  void Wait(TTime duration) {
    const std::lock_guard lock{FMutex};
    FNow += duration;
  }

  TTime Now() const {
    const std::lock_guard lock{FMutex};
    return FNow;
  }

  TTime LineByteTime() const { return FByteTime; }

  void SetTimeLimit(TTime limit) {
    const std::lock_guard lock{FMutex};
    FLimit = limit;
  }

  bool TimeLimitReached() const {
    const std::lock_guard lock{FMutex};
    return FbLimitReached;
  }

  TReplyWindows ReplyWindows() const {
    const std::lock_guard lock{FMutex};
    TReplyWindows windows = FWindows;
    if (FPending) {
      Count(windows, *FPending, FbPendingReplayed, true);
    }
    return windows;
  }

  void SetAdapter(TAdapterPolicy policy) {
    const std::lock_guard lock{FMutex};
    FStage = TAdapterStage{policy};
    FbAdapter = true;
  }

  void Opened() {
    const std::lock_guard lock{FMutex};
    if (FbAdapter) {
      ++FnRtsPulses;
    }
  }

  std::uint32_t RtsPulses() const {
    const std::lock_guard lock{FMutex};
    return FnRtsPulses;
  }

  // A latency-timer chip shows its timer as ftdi_sio's latency_timer does.
  std::optional<TAdapterLatency> Latency() const {
    const std::lock_guard lock{FMutex};
    const TAdapterPolicy& policy = FStage.Policy();
    if (policy.kind != TAdapterKind::LatencyTimer) {
      return std::nullopt;
    }
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(policy.interval).count();
    return TAdapterLatency{static_cast<std::uint32_t>(nMs), TLatencySource::Sysfs};
  }

  bool ClearError() {
    const std::lock_guard lock{FMutex};
    return Usable();
  }

  bool Purge() {
    const std::lock_guard lock{FMutex};
    if (!Usable()) {
      return false;
    }
    Arrive(FNow);
    FInput.clear();
    // A frame cut short never completes: the logger drops it after the gap.
    FPartial.clear();
    return true;
  }

  bool Write(std::span<const std::uint8_t> data) {
    const std::lock_guard lock{FMutex};
    // The same frame again after an earlier frame's reply: the host sent it
    // once more rather than take that reply.
    const bool bAgain = std::ranges::equal(data, FLastWritten);
    Went(!(bAgain && FPending == TWindow::Earlier));
    FLastWritten.assign(data.begin(), data.end());
    if (!Usable()) {
      return false;
    }
    for (const std::uint8_t b : data) {
      // The host's bytes go out one after the other.
      FToLoggerFree = std::max(FNow, FToLoggerFree) + FByteTime;
      FPartial.push_back(b);
      if (FPartial.size() == cFRAME_SIZE) {
        Handle(FToLoggerFree);
        FPartial.clear();
      }
    }
    return !FbGone;
  }

  // Returns once data is full or after duration, with what came by then;
  // none when the call fails.
  std::optional<std::size_t> Read(std::span<std::uint8_t> data, TTime duration) {
    const std::lock_guard lock{FMutex};
    // A read that waits, right after a whole reply, looks whether the line
    // stays quiet (a quiet window, or a longer one before a pause).
    const bool bQuietCheck = FPending && duration > TTime::zero() && duration != cATTEMPT_PAUSE;
    // The pause after a failed attempt: the host did not go on with it.
    if (FPending && duration == cATTEMPT_PAUSE) {
      Went(false);
    } else if (!bQuietCheck) {
      Went(true);
    }
    if (!Usable()) {
      return std::nullopt;
    }
    const TTime deadline = FNow + duration;
    Arrive(FNow);
    while (FInput.size() < data.size()) {
      const auto next = NextMove();
      if (!next || *next > deadline) {
        break;
      }
      FNow = std::max(FNow, *next);
      Move();
    }
    if (FInput.size() < data.size()) {
      FNow = deadline;
    }
    if (!Usable()) {
      return std::nullopt;
    }
    const std::size_t nRead = std::min(data.size(), FInput.size());
    for (std::size_t i = 0; i < nRead; ++i) data[i] = FInput[i].value;
    if (bQuietCheck) {
      Went(nRead == 0);
    } else if (nRead == cFRAME_SIZE && data.size() == cFRAME_SIZE &&
               Crc8(data.data(), cFRAME_SIZE - 1) == data[cFRAME_SIZE - 1]) {
      FPending = Classify();
      FbPendingReplayed = FPending == TWindow::Earlier && FbLastReplyLost;
    }
    FInput.erase(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(nRead));
    return nRead;
  }

 private:
  enum class TWindow { Own, Earlier, Misaligned };

  // False once the logger is gone or the time is up: the call fails.
  bool Usable() {
    if (FNow > FLimit) {
      FbLimitReached = true;
    }
    return !FbGone && !FbLimitReached;
  }

  // What the first 8 bytes of the input are.
  TWindow Classify() const {
    const TWireByte& first = FInput.front();
    for (std::size_t i = 0; i < cFRAME_SIZE; ++i) {
      const TWireByte& b = FInput[i];
      if (b.index != static_cast<std::int8_t>(i) || b.frame != first.frame) {
        return TWindow::Misaligned;
      }
    }
    return first.frame == FLastFrame ? TWindow::Own : TWindow::Earlier;
  }

  static void Count(TReplyWindows& windows, TWindow window, bool bReplayed, bool bTaken) {
    auto [n, nTaken] = window == TWindow::Own       ? std::tie(windows.own, windows.ownTaken)
                       : window == TWindow::Earlier ? std::tie(windows.earlier, windows.earlierTaken)
                                                    : std::tie(windows.misaligned, windows.misalignedTaken);
    ++n;
    nTaken += bTaken ? 1 : 0;
    if (bReplayed) {
      ++windows.replayed;
      windows.replayedTaken += bTaken ? 1 : 0;
    }
  }

  // The host did something after reading a whole reply: it went on with
  // that reply unless it read for a quiet window and got bytes, or sent
  // the same frame again after an earlier frame's reply.
  void Went(bool bTaken) {
    if (FPending) {
      Count(FWindows, *FPending, FbPendingReplayed, bTaken);
      FPending.reset();
    }
  }

  // The frame in FPartial, whole at the logger at time `complete`.
  void Handle(TTime complete) {
    const TTime start = std::max(complete, FLoggerFree);
    const TReply reply = FModel->HandleFrame(std::span<const std::uint8_t, cFRAME_SIZE>{FPartial});
    if (reply.frame != 0) {
      FLastFrame = reply.frame;
      FbLastReplyLost = reply.bytes.empty();
    }
    if (reply.bGone) {
      FbGone = true;
      return;
    }
    // The reply goes out once the frame is handled, a late one after its
    // delay, a split one with its pause; the logger takes no frame until
    // the reply is out.
    TTime at = start;
    for (const TReplyPart& part : reply.Parts()) {
      at += part.pause;
      for (const TWireByte& b : part.bytes) {
        at += FByteTime;
        FInFlight.push_back({at, b});
      }
    }
    FLoggerFree = std::max(start, at) + reply.freeze;
  }

  // Everything that reaches the host by `until`.
  void Arrive(TTime until) {
    for (auto next = NextMove(); next && *next <= until; next = NextMove()) {
      Move();
    }
  }

  // When a byte next moves: reaches the adapter, or goes from it to the
  // host; none when nothing is on its way.
  std::optional<TTime> NextMove() const {
    const auto release = FStage.NextRelease();
    if (FInFlight.empty()) {
      return release;
    }
    return release ? std::min(*release, FInFlight.front().at) : FInFlight.front().at;
  }

  // Makes the next move; a byte that reaches the adapter as it releases
  // goes with the release.
  void Move() {
    const auto release = FStage.NextRelease();
    if (!FInFlight.empty() && (!release || FInFlight.front().at <= *release)) {
      FStage.Arrive(FInFlight.front().at);
      FHeld.push_back(FInFlight.front().byte);
      FInFlight.pop_front();
      return;
    }
    for (std::size_t n = FStage.Release(); n > 0 && !FHeld.empty(); --n) {
      FInput.push_back(FHeld.front());
      FHeld.pop_front();
    }
  }

  mutable std::mutex FMutex;
  const std::shared_ptr<TLoggerModel> FModel;
  const TTime FByteTime;
  TTime FNow{0};
  TTime FToLoggerFree{0};  // when the host's last byte reaches the logger
  TTime FLoggerFree{0};    // when the logger takes its next frame
  TTime FLimit = TTime::max();
  bool FbLimitReached = false;
  bool FbGone = false;
  std::vector<std::uint8_t> FPartial;
  std::deque<TArrival> FInFlight;  // in the order they arrive
  TAdapterStage FStage;            // immediate unless SetAdapter said otherwise
  bool FbAdapter = false;
  std::uint32_t FnRtsPulses = 0;
  std::deque<TWireByte> FHeld;  // in the adapter, in the order they came
  std::deque<TWireByte> FInput;
  std::uint32_t FLastFrame = 0;     // the logger's number of the host's last frame
  std::optional<TWindow> FPending;  // a whole reply read, not yet gone on with
  bool FbPendingReplayed = false;   // ... an earlier one in place of the lost own reply
  bool FbLastReplyLost = false;     // the reply to the host's last frame never goes out
  std::vector<std::uint8_t> FLastWritten;
  TReplyWindows FWindows;
};

TSimLine::TSimLine(std::shared_ptr<TLoggerModel> model, std::int32_t iBaud)
    : FState(std::make_unique<TState>(std::move(model), iBaud)) {}

TSimLine::~TSimLine() = default;

void TSimLine::Wait(std::chrono::nanoseconds duration) { FState->Wait(duration); }

std::chrono::nanoseconds TSimLine::Now() const { return FState->Now(); }

void TSimLine::SetTimeLimit(std::chrono::nanoseconds limit) { FState->SetTimeLimit(limit); }

bool TSimLine::TimeLimitReached() const { return FState->TimeLimitReached(); }

TReplyWindows TSimLine::ReplyWindows() const { return FState->ReplyWindows(); }

void TSimLine::SetAdapter(TAdapterPolicy policy) { FState->SetAdapter(policy); }

std::uint32_t TSimLine::RtsPulses() const { return FState->RtsPulses(); }

class TSimPort final : public TComPort {
 public:
  // bInUse, when given, is held for the port's lifetime.
  TSimPort(std::shared_ptr<TSimLine> line, std::shared_ptr<std::atomic<bool>> bInUse)
      : FLine(std::move(line)), FbInUse(std::move(bInUse)) {
    FLine->FState->Opened();
  }

  ~TSimPort() override {
    if (FbInUse) {
      FbInUse->store(false);
    }
  }

  TSimPort(const TSimPort&) = delete;
  TSimPort& operator=(const TSimPort&) = delete;

  bool ClearError() override { return Done(FLine->FState->ClearError()); }

  std::optional<TAdapterLatency> Latency() const override { return FLine->FState->Latency(); }

  bool Purge() override { return Done(FLine->FState->Purge()); }

  bool Write(std::span<const std::uint8_t> data, std::size_t& nWritten) override {
    nWritten = data.size();
    FWriteStart = FLine->Now();
    return Done(FLine->FState->Write(data));
  }

  bool Read(std::span<std::uint8_t> data, std::size_t& nRead) override {
    const bool bOk = ReadFor(data, ReadTimeout(data.size()), nRead);
    FReadDone = FLine->Now();
    return bOk;
  }

  // On the line's own clock; a line without a baud rate keeps no byte time.
  TReadTiming LastReadTiming() const override { return {FReadDone - FWriteStart, FLine->FState->LineByteTime()}; }

  bool ReadFor(std::span<std::uint8_t> data, std::chrono::milliseconds duration, std::size_t& nRead) override {
    const auto read = FLine->FState->Read(data, duration);
    nRead = read.value_or(0);
    return Done(read.has_value());
  }

 private:
  // A call that failed did so because the device went away.
  static bool Done(bool bOk) {
    if (!bOk) {
      SetPortError(TPortFailure::Gone);
    }
    return bOk;
  }

  const std::shared_ptr<TSimLine> FLine;
  const std::shared_ptr<std::atomic<bool>> FbInUse;
  std::chrono::nanoseconds FWriteStart{0};
  std::chrono::nanoseconds FReadDone{0};
};

std::unique_ptr<TComPort> OpenSimPort(std::shared_ptr<TLoggerModel> model) {
  return OpenSimPort(std::make_shared<TSimLine>(std::move(model)));
}

std::unique_ptr<TComPort> OpenSimPort(std::shared_ptr<TSimLine> line) {
  return std::make_unique<TSimPort>(std::move(line), nullptr);
}

std::shared_ptr<TSimLine> RegisterSimPort(const std::string& sPort, std::shared_ptr<TLoggerModel> model,
                                          std::int32_t iBaud) {
  auto line = std::make_shared<TSimLine>(std::move(model), iBaud);
  auto bInUse = std::make_shared<std::atomic<bool>>(false);
  RegisterComPort(sPort,
                  [line, bInUse = std::move(bInUse)](std::string_view, std::int32_t) -> std::unique_ptr<TComPort> {
                    // Open already: refused as a real port held elsewhere is.
                    if (bInUse->exchange(true)) {
                      SetPortError(TPortFailure::Busy);
                      return nullptr;
                    }
                    return std::make_unique<TSimPort>(line, bInUse);
                  });
  return line;
}

}  // namespace vortel::sim
