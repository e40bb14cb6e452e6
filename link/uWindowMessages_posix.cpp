// Window messages where the system has none: one queue per receiver in the
// process.
#include "link/uWindowMessages.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace vortel {
namespace {

struct TReceiver {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<TWindowMessage> queue;
  std::function<void()> fnWake;
};

struct TRegistry {
  std::mutex lock;
  THandleWindow hNext = 1;
  std::map<THandleWindow, std::shared_ptr<TReceiver>> receivers;
};

// Never destroyed: a worker may still post while the program ends.
TRegistry& Registry() {
  static auto* registry = new TRegistry;
  return *registry;
}

std::shared_ptr<TReceiver> Find(THandleWindow hWindow) {
  auto& reg = Registry();
  std::lock_guard guard(reg.lock);
  auto it = reg.receivers.find(hWindow);
  return it == reg.receivers.end() ? nullptr : it->second;
}

}  // namespace

THandleWindow RegisterWindow(std::function<void()> fnWake) {
  auto receiver = std::make_shared<TReceiver>();
  receiver->fnWake = std::move(fnWake);
  auto& reg = Registry();
  std::lock_guard guard(reg.lock);
  THandleWindow h = reg.hNext++;
  if (reg.hNext <= cNO_WINDOW) reg.hNext = 1;
  reg.receivers.emplace(h, std::move(receiver));
  return h;
}

void UnregisterWindow(THandleWindow hWindow) {
  std::shared_ptr<TReceiver> receiver;
  {
    auto& reg = Registry();
    std::lock_guard guard(reg.lock);
    auto it = reg.receivers.find(hWindow);
    if (it == reg.receivers.end()) return;
    receiver = std::move(it->second);
    reg.receivers.erase(it);
  }
  // A post that found the receiver just before may be about to wake it;
  // once this returns, no wake runs any more, so the front end may go.
  std::lock_guard guard(receiver->lock);
  receiver->fnWake = nullptr;
}

bool PostWindowMessage(THandleWindow hWindow, std::uint32_t uMsg, std::uint32_t wParam, std::int32_t lParam) {
  if (uMsg < cWM_USER) return false;
  auto receiver = Find(hWindow);
  if (!receiver) return false;
  {
    // The wake runs under the receiver's lock, so that UnregisterWindow
    // cannot return while it runs.
    std::lock_guard guard(receiver->lock);
    receiver->queue.push_back({uMsg, wParam, lParam});
    if (receiver->fnWake) receiver->fnWake();
  }
  receiver->arrived.notify_one();
  return true;
}

std::optional<TWindowMessage> PeekWindowMessage(THandleWindow hWindow) {
  return WaitWindowMessage(hWindow, std::chrono::milliseconds::zero());
}

std::optional<TWindowMessage> WaitWindowMessage(THandleWindow hWindow, std::chrono::milliseconds timeout) {
  auto receiver = Find(hWindow);
  if (!receiver) return std::nullopt;
  std::unique_lock guard(receiver->lock);
  if (!receiver->arrived.wait_for(guard, timeout, [&] { return !receiver->queue.empty(); })) return std::nullopt;
  TWindowMessage msg = receiver->queue.front();
  receiver->queue.pop_front();
  return msg;
}

}  // namespace vortel
