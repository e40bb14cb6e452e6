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

class TSimPort final : public TComPort {
 public:
  // bInUse, when given, is held for the port's lifetime.
  TSimPort(std::shared_ptr<TLoggerModel> model, std::shared_ptr<std::atomic<bool>> bInUse)
      : FModel(std::move(model)), FbInUse(std::move(bInUse)) {}

  ~TSimPort() override {
    if (FbInUse) {
      FbInUse->store(false);
    }
  }

  TSimPort(const TSimPort&) = delete;
  TSimPort& operator=(const TSimPort&) = delete;

  bool ClearError() override {
    const std::lock_guard lock{FMutex};
    DeliverLate();
    return true;
  }

  bool Purge() override {
    const std::lock_guard lock{FMutex};
    DeliverLate();
    FInput.clear();
    // A frame cut short never completes: the logger drops it after the gap.
    FPartial.clear();
    return true;
  }

  bool Write(std::span<const std::uint8_t> data, std::size_t& nWritten) override {
    const std::lock_guard lock{FMutex};
    DeliverLate();
    for (const std::uint8_t b : data) {
      FPartial.push_back(b);
      if (FPartial.size() == cFRAME_SIZE) {
        Deliver(FModel->HandleFrame(std::span<const std::uint8_t, cFRAME_SIZE>{FPartial}));
        FPartial.clear();
      }
    }
    nWritten = data.size();
    return true;
  }

  bool Read(std::span<std::uint8_t> data, std::size_t& nRead) override {
    const std::lock_guard lock{FMutex};
    nRead = std::min(data.size(), FInput.size());
    std::copy_n(FInput.begin(), nRead, data.begin());
    FInput.erase(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(nRead));
    // The host has stopped waiting: now the late reply comes.
    DeliverLate();
    return true;
  }

 private:
  void Deliver(TReply reply) {
    if (reply.bLate) {
      FLate.insert(FLate.end(), reply.bytes.begin(), reply.bytes.end());
    } else {
      FInput.insert(FInput.end(), reply.bytes.begin(), reply.bytes.end());
    }
  }

  void DeliverLate() {
    FInput.insert(FInput.end(), FLate.begin(), FLate.end());
    FLate.clear();
  }

  std::mutex FMutex;
  const std::shared_ptr<TLoggerModel> FModel;
  const std::shared_ptr<std::atomic<bool>> FbInUse;
  std::vector<std::uint8_t> FPartial;
  std::deque<std::uint8_t> FInput;
  std::vector<std::uint8_t> FLate;
};

}  // namespace

std::unique_ptr<TComPort> OpenSimPort(std::shared_ptr<TLoggerModel> model) {
  return std::make_unique<TSimPort>(std::move(model), nullptr);
}

void RegisterSimPort(const std::string& sPort, std::shared_ptr<TLoggerModel> model) {
  auto bInUse = std::make_shared<std::atomic<bool>>(false);
  RegisterComPort(sPort,
                  [model = std::move(model), bInUse = std::move(bInUse)](
                      std::string_view, std::int32_t) -> std::unique_ptr<TComPort> {
                    // Open already: refused as a real port held elsewhere is.
                    if (bInUse->exchange(true)) {
                      SetPortError(TPortFailure::Busy);
                      return nullptr;
                    }
                    return std::make_unique<TSimPort>(model, bInUse);
                  });
}

}  // namespace vortel::sim
