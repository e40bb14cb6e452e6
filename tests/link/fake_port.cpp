/*
 * Plays the far end of a serial line in memory: scripted bytes go in on one side and the port
 * calls made by the code under test come out as a log on the other. The line object, the opener it
 * registers and the ports that opener creates share one state block, guarded by a single mutex
 * because a worker may use the port on its own thread while the test scripts or inspects it.
 * Scripts are queues consumed from the front, so entries can be added before or between transfers.
 */
#include "fake_port.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "link/uCommThread.h"

namespace vortel::test {

TBytes GoodReply(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5,
                 std::uint8_t b6) {
  TBytes frame{b0, b1, b2, b3, b4, b5, b6, 0};
  frame[7] = Crc8(frame.data(), 7);
  return frame;
}

// XOR with a non-zero constant changes the byte whatever it was, so the CRC cannot match by
// chance. With b0 = 0x81 and b1 = 0 the CRC 0xAA becomes 0xF0.
TBytes CorruptReply(std::uint8_t b0, std::uint8_t b1) {
  TBytes frame = GoodReply(b0, b1);
  frame[7] ^= 0x5A;
  return frame;
}

std::string Hex(const TBytes& bytes) {
  std::string s;
  char digits[4];
  for (auto b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    s += digits;
  }
  return s;
}

struct TFakeLine::TState {
  // Not recursive: Log and Fails take it themselves, so code already holding it must append to
  // events directly.
  mutable std::mutex lock;
  std::deque<TBytes> replies;
  std::deque<TBytes> timed;
  std::deque<TBytes> waiting;
  std::chrono::nanoseconds byteTime{0};
  std::deque<std::chrono::nanoseconds> sinceWrite;
  TReadTiming lastTiming;
  std::function<void(int)> onTimedRead;
  int nTimedReads = 0;
  std::vector<std::string> events;
  std::vector<TBytes> written;
  std::optional<TCall> failing;
  TPortError why;  // given by a failing call or a refused open
  std::size_t nWriteLimit = SIZE_MAX;
  bool bRefuseOpen = false;
  int nOpens = 0;

  void Log(std::string sEvent) {
    std::lock_guard guard(lock);
    events.push_back(std::move(sEvent));
  }
  // Whether the call fails; if so, with the reason set for it.
  bool Fails(TCall call) {
    std::lock_guard guard(lock);
    // An empty optional differs from every call, so nothing fails until Fail has set one. The
    // setting is not cleared here, so the call keeps failing.
    if (failing != call) return false;
    if (why.failure != TPortFailure::None) SetPortError(why.failure, why.iOsError);
    return true;
  }
};

class TFakeLine::TPort final : public TComPort {
 public:
  explicit TPort(std::shared_ptr<TState> state) : FState(std::move(state)) {}
  ~TPort() override { FState->Log("close"); }

  bool ClearError() override {
    FState->Log("clear");
    return !FState->Fails(TCall::Clear);
  }
  bool Purge() override {
    FState->Log("purge");
    return !FState->Fails(TCall::Purge);
  }
  bool Write(std::span<const std::uint8_t> data, std::size_t& nWritten) override {
    // A failed write leaves nWritten alone and adds nothing to written, but its event still starts
    // with "write".
    if (FState->Fails(TCall::Write)) {
      FState->Log("write failed");
      return false;
    }
    std::lock_guard guard(FState->lock);
    // A short write still returns true, and only the count shows it: with a limit of 7, an 8-byte
    // frame is logged and kept as its first 7 bytes.
    nWritten = std::min(data.size(), FState->nWriteLimit);
    TBytes frame(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(nWritten));
    FState->events.push_back("write " + Hex(frame));
    FState->written.push_back(std::move(frame));
    return true;
  }
  bool Read(std::span<std::uint8_t> data, std::size_t& nRead) override {
    FState->Log("read");
    if (FState->Fails(TCall::Read)) return false;
    std::lock_guard guard(FState->lock);
    nRead = 0;
    // Silence is a successful read of zero bytes, not a failure; the timing of the read before
    // stays in place.
    if (FState->replies.empty()) return true;
    FState->lastTiming = {16 * FState->byteTime, FState->byteTime};
    // An empty reply entry uses up a scripted time too, so the two lists must be lined up entry by
    // entry.
    if (!FState->sinceWrite.empty()) {
      FState->lastTiming.sinceWrite = FState->sinceWrite.front();
      FState->sinceWrite.pop_front();
    }
    TBytes reply = std::move(FState->replies.front());
    FState->replies.pop_front();
    // Bytes beyond the caller's buffer are dropped with the entry, not kept for the next read.
    nRead = std::min(data.size(), reply.size());
    std::copy_n(reply.begin(), nRead, data.begin());
    return true;
  }
  TReadTiming LastReadTiming() const override {
    std::lock_guard guard(FState->lock);
    return FState->lastTiming;
  }
  bool ReadFor(std::span<std::uint8_t> data, std::chrono::milliseconds duration, std::size_t& nRead) override {
    FState->Log("read for " + std::to_string(duration.count()));
    if (FState->Fails(TCall::ReadFor)) return false;
    std::function<void(int)> hook;
    int nTimedReads = 0;
    {
      std::lock_guard guard(FState->lock);
      nRead = 0;
      hook = FState->onTimedRead;
      // A read that does not wait sees only what is waiting already.
      auto& script = duration.count() == 0 ? FState->waiting : FState->timed;
      // Only waiting reads are numbered, from 1; for a zero duration the local count stays 0,
      // which keeps the hook from running below.
      if (duration.count() != 0) nTimedReads = ++FState->nTimedReads;
      if (!script.empty()) {
        TBytes bytes = std::move(script.front());
        script.pop_front();
        nRead = std::min(data.size(), bytes.size());
        std::copy_n(bytes.begin(), nRead, data.begin());
      }
    }
    // Runs on a copy after the lock is released, so the hook may itself call the line's methods.
    if (hook && nTimedReads > 0) hook(nTimedReads);
    return true;
  }

 private:
  std::shared_ptr<TState> FState;
};

TFakeLine::TFakeLine() : FState(std::make_shared<TState>()) {
  static std::atomic<int> nNext{0};
  FsName = "fake:" + std::to_string(nNext++);
  // The opener captures the shared state, not this, so a port still open after the line is
  // destroyed keeps a valid state to log to.
  RegisterComPort(FsName, [state = FState](std::string_view, std::int32_t iBaud) -> std::unique_ptr<TComPort> {
    state->Log("open " + std::to_string(iBaud));
    std::lock_guard guard(state->lock);
    if (state->bRefuseOpen) {
      if (state->why.failure != TPortFailure::None) SetPortError(state->why.failure, state->why.iOsError);
      return nullptr;
    }
    ++state->nOpens;
    return std::make_unique<TPort>(state);
  });
}

TFakeLine::~TFakeLine() { UnregisterComPort(FsName); }

void TFakeLine::Script(std::vector<TBytes> replies) {
  std::lock_guard guard(FState->lock);
  for (auto& r : replies) FState->replies.push_back(std::move(r));
}

void TFakeLine::ScriptTimed(std::vector<TBytes> bytes) {
  std::lock_guard guard(FState->lock);
  for (auto& b : bytes) FState->timed.push_back(std::move(b));
}

void TFakeLine::ScriptWaiting(std::vector<TBytes> bytes) {
  std::lock_guard guard(FState->lock);
  for (auto& b : bytes) FState->waiting.push_back(std::move(b));
}

// The byte time replaces the earlier one, while the reply times are added behind those still
// queued.
void TFakeLine::ScriptTiming(std::chrono::nanoseconds byteTime, std::vector<std::chrono::nanoseconds> sinceWrite) {
  std::lock_guard guard(FState->lock);
  FState->byteTime = byteTime;
  for (const auto t : sinceWrite) FState->sinceWrite.push_back(t);
}

void TFakeLine::OnTimedRead(std::function<void(int nTimedReads)> hook) {
  std::lock_guard guard(FState->lock);
  FState->onTimedRead = std::move(hook);
}

// Only one call can be failing at a time, and the reason is shared with RefuseOpen: the later
// setting wins.
void TFakeLine::Fail(TCall call, TPortError why) {
  std::lock_guard guard(FState->lock);
  FState->failing = call;
  FState->why = why;
}

void TFakeLine::LimitWrite(std::size_t nBytes) {
  std::lock_guard guard(FState->lock);
  FState->nWriteLimit = nBytes;
}

void TFakeLine::RefuseOpen(TPortError why) {
  std::lock_guard guard(FState->lock);
  FState->bRefuseOpen = true;
  FState->why = why;
}

void TFakeLine::Log(const std::string& sEvent) { FState->Log(sEvent); }

std::vector<std::string> TFakeLine::Events() const {
  std::lock_guard guard(FState->lock);
  return FState->events;
}

std::vector<TBytes> TFakeLine::Written() const {
  std::lock_guard guard(FState->lock);
  return FState->written;
}

int TFakeLine::Opens() const {
  std::lock_guard guard(FState->lock);
  return FState->nOpens;
}

}  // namespace vortel::test
