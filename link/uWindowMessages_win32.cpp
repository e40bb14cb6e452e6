// Window messages on Windows are the system's own. A receiver is a
// message-only window of the registering thread; a post is PostMessageW to
// it, so the messages wait in that thread's message queue in the order in
// which they were posted. They are taken either straight from the queue
// (PeekMessageW for this window) or, when the thread's event loop has
// dispatched them to the window first, from the window's own list, which
// then holds the older ones.
#include "link/uWin32.h"

#include "link/uWindowMessages.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace vortel {
namespace {

static_assert(cWM_USER == WM_USER, "the notification number is the platform's WM_USER");

constexpr wchar_t cRECEIVER_CLASS[] = L"VortelMessageReceiver";
// Every number from cWM_USER up is a program's own message.
constexpr UINT cLAST_MESSAGE = 0xFFFF;

struct TReceiver {
  HWND hWnd = nullptr;
  DWORD idThread = 0;
  // Held while a message is posted and woken for, so that UnregisterWindow
  // cannot return during a wake.
  std::mutex lock;
  std::function<void()> fnWake;
  // Messages the thread's event loop dispatched to the window before they
  // were taken; touched on the window's thread only.
  std::deque<TWindowMessage> dispatched;
};

struct TRegistry {
  std::mutex lock;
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

// Window handles carry 32 significant bits on 64-bit Windows as well, so
// that 32-bit and 64-bit programs can exchange them; they widen by sign.
THandleWindow ToHandle(HWND hWnd) { return static_cast<THandleWindow>(reinterpret_cast<std::intptr_t>(hWnd)); }

TWindowMessage FromMsg(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return {uMsg, static_cast<std::uint32_t>(wParam), static_cast<std::int32_t>(lParam)};
}

// The window holds a reference to its receiver until it is destroyed, so a
// dispatched message always finds it.
LRESULT CALLBACK ReceiverProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_NCCREATE) {
    const auto* pCreate = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
  }
  auto* pReceiver = reinterpret_cast<std::shared_ptr<TReceiver>*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  if (uMsg == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    delete pReceiver;
    return 0;
  }
  if (uMsg >= cWM_USER && uMsg <= cLAST_MESSAGE && pReceiver != nullptr) {
    (*pReceiver)->dispatched.push_back(FromMsg(uMsg, wParam, lParam));
    return 0;
  }
  return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

bool RegisterReceiverClass() {
  static const bool bRegistered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ReceiverProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = cRECEIVER_CLASS;
    // Another copy of this layer in the process may have registered it.
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return bRegistered;
}

// The receiver, when the calling thread is the one its messages go to.
std::shared_ptr<TReceiver> FindOwn(THandleWindow hWindow) {
  auto receiver = Find(hWindow);
  if (!receiver || receiver->idThread != ::GetCurrentThreadId()) return nullptr;
  return receiver;
}

std::optional<TWindowMessage> Take(TReceiver& receiver) {
  if (!receiver.dispatched.empty()) {
    const TWindowMessage msg = receiver.dispatched.front();
    receiver.dispatched.pop_front();
    return msg;
  }
  MSG msg{};
  if (::PeekMessageW(&msg, receiver.hWnd, cWM_USER, cLAST_MESSAGE, PM_REMOVE))
    return FromMsg(msg.message, msg.wParam, msg.lParam);
  return std::nullopt;
}

}  // namespace

THandleWindow RegisterWindow(std::function<void()> fnWake) {
  if (!RegisterReceiverClass()) return cNO_WINDOW;
  auto receiver = std::make_shared<TReceiver>();
  receiver->fnWake = std::move(fnWake);
  receiver->idThread = ::GetCurrentThreadId();
  auto owned = std::make_unique<std::shared_ptr<TReceiver>>(receiver);
  const HWND hWnd = ::CreateWindowExW(0, cRECEIVER_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      ::GetModuleHandleW(nullptr), owned.get());
  if (hWnd == nullptr) return cNO_WINDOW;
  owned.release();  // the window frees it on WM_NCDESTROY
  receiver->hWnd = hWnd;
  const THandleWindow h = ToHandle(hWnd);
  auto& reg = Registry();
  std::lock_guard guard(reg.lock);
  reg.receivers.insert_or_assign(h, std::move(receiver));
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
  {
    std::lock_guard guard(receiver->lock);
    receiver->fnWake = nullptr;
  }
  // Destroying the window drops what still waits for it. Only its own
  // thread may destroy it; from elsewhere it is asked to close.
  if (receiver->idThread == ::GetCurrentThreadId())
    ::DestroyWindow(receiver->hWnd);
  else
    ::PostMessageW(receiver->hWnd, WM_CLOSE, 0, 0);
}

bool PostWindowMessage(THandleWindow hWindow, std::uint32_t uMsg, std::uint32_t wParam, std::int32_t lParam) {
  if (uMsg < cWM_USER || uMsg > cLAST_MESSAGE) return false;
  auto receiver = Find(hWindow);
  if (!receiver) return false;
  std::lock_guard guard(receiver->lock);
  if (!::PostMessageW(receiver->hWnd, uMsg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam))) return false;
  if (receiver->fnWake) receiver->fnWake();
  return true;
}

std::optional<TWindowMessage> PeekWindowMessage(THandleWindow hWindow) {
  auto receiver = FindOwn(hWindow);
  if (!receiver) return std::nullopt;
  return Take(*receiver);
}

std::optional<TWindowMessage> WaitWindowMessage(THandleWindow hWindow, std::chrono::milliseconds timeout) {
  auto receiver = FindOwn(hWindow);
  if (!receiver) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto msg = Take(*receiver)) return msg;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Wakes for any message posted to this thread after the look above;
    // one for another window of the thread just means another look.
    const auto wait = std::min<std::chrono::milliseconds::rep>(left.count(), INFINITE - 1);
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait), QS_POSTMESSAGE, 0);
  }
}

}  // namespace vortel
