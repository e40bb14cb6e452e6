#include "sim/uSimPort.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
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
    std::uint8_t byte;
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

  void Purge() {
    const std::lock_guard lock{FMutex};
    Arrive(FNow);
    FInput.clear();
    // A frame cut short never completes: the logger drops it after the gap.
    FPartial.clear();
  }

  void Write(std::span<const std::uint8_t> data) {
    const std::lock_guard lock{FMutex};
    for (const std::uint8_t b : data) {
      // The host's bytes go out one after the other.
      FToLoggerFree = std::max(FNow, FToLoggerFree) + FByteTime;
      FPartial.push_back(b);
      if (FPartial.size() == cFRAME_SIZE) {
        Handle(FToLoggerFree);
        FPartial.clear();
      }
    }
  }

  // Returns once data is full or after duration, with what came by then.
  std::size_t Read(std::span<std::uint8_t> data, TTime duration) {
    const std::lock_guard lock{FMutex};
    const TTime deadline = FNow + duration;
    Arrive(FNow);
    while (FInput.size() < data.size() && !FInFlight.empty() && FInFlight.front().at <= deadline) {
      FNow = std::max(FNow, FInFlight.front().at);
      FInput.push_back(FInFlight.front().byte);
      FInFlight.pop_front();
    }
    if (FInput.size() < data.size()) {
      FNow = deadline;
    }
    const std::size_t nRead = std::min(data.size(), FInput.size());
    std::copy_n(FInput.begin(), nRead, data.begin());
    FInput.erase(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(nRead));
    return nRead;
  }

 private:
  // The frame in FPartial, whole at the logger at time `complete`.
  void Handle(TTime complete) {
    const TTime start = std::max(complete, FLoggerFree);
    const TReply reply = FModel->HandleFrame(std::span<const std::uint8_t, cFRAME_SIZE>{FPartial});
    // The reply goes out once the frame is handled, a late one after its
    // delay; the logger takes no frame until the reply is out.
    TTime at = start + reply.delay;
    for (const std::uint8_t b : reply.bytes) {
      at += FByteTime;
      FInFlight.push_back({at, b});
    }
    FLoggerFree = std::max(start, at) + reply.freeze;
  }

  void Arrive(TTime until) {
    while (!FInFlight.empty() && FInFlight.front().at <= until) {
      FInput.push_back(FInFlight.front().byte);
      FInFlight.pop_front();
    }
  }

  mutable std::mutex FMutex;
  const std::shared_ptr<TLoggerModel> FModel;
  const TTime FByteTime;
  TTime FNow{0};
  TTime FToLoggerFree{0};  // when the host's last byte reaches the logger
  TTime FLoggerFree{0};    // when the logger takes its next frame
  std::vector<std::uint8_t> FPartial;
  std::deque<TArrival> FInFlight;  // in the order they arrive
  std::deque<std::uint8_t> FInput;
};

TSimLine::TSimLine(std::shared_ptr<TLoggerModel> model, std::int32_t iBaud)
    : FState(std::make_unique<TState>(std::move(model), iBaud)) {}

TSimLine::~TSimLine() = default;

void TSimLine::Wait(std::chrono::nanoseconds duration) { FState->Wait(duration); }

std::chrono::nanoseconds TSimLine::Now() const { return FState->Now(); }

class TSimPort final : public TComPort {
 public:
  // bInUse, when given, is held for the port's lifetime.
  TSimPort(std::shared_ptr<TSimLine> line, std::shared_ptr<std::atomic<bool>> bInUse)
      : FLine(std::move(line)), FbInUse(std::move(bInUse)) {}

  ~TSimPort() override {
    if (FbInUse) {
      FbInUse->store(false);
    }
  }

  TSimPort(const TSimPort&) = delete;
  TSimPort& operator=(const TSimPort&) = delete;

  bool ClearError() override { return true; }

  bool Purge() override {
    FLine->FState->Purge();
    return true;
  }

  bool Write(std::span<const std::uint8_t> data, std::size_t& nWritten) override {
    FLine->FState->Write(data);
    nWritten = data.size();
    return true;
  }

  bool Read(std::span<std::uint8_t> data, std::size_t& nRead) override {
    return ReadFor(data, ReadTimeout(data.size()), nRead);
  }

  bool ReadFor(std::span<std::uint8_t> data, std::chrono::milliseconds duration,
               std::size_t& nRead) override {
    nRead = FLine->FState->Read(data, duration);
    return true;
  }

 private:
  const std::shared_ptr<TSimLine> FLine;
  const std::shared_ptr<std::atomic<bool>> FbInUse;
};

std::unique_ptr<TComPort> OpenSimPort(std::shared_ptr<TLoggerModel> model) {
  return OpenSimPort(std::make_shared<TSimLine>(std::move(model)));
}

std::unique_ptr<TComPort> OpenSimPort(std::shared_ptr<TSimLine> line) {
  return std::make_unique<TSimPort>(std::move(line), nullptr);
}

std::shared_ptr<TSimLine> RegisterSimPort(const std::string& sPort,
                                          std::shared_ptr<TLoggerModel> model,
                                          std::int32_t iBaud) {
  auto line = std::make_shared<TSimLine>(std::move(model), iBaud);
  auto bInUse = std::make_shared<std::atomic<bool>>(false);
  RegisterComPort(sPort, [line, bInUse = std::move(bInUse)](
                             std::string_view, std::int32_t) -> std::unique_ptr<TComPort> {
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
