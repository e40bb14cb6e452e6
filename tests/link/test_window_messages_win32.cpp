// Window messages on Windows are the system's: a receiver is a real window,
// a post is PostMessageW, and a worker's notifications arrive through the
// receiving thread's message queue in the order they were posted. This file
// includes <windows.h> (through link/uWin32.h) before the layer, and uses
// both side by side.
#include "link/uWin32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_port.h"
#include "link/uCommThread.h"
#include "link/uNotifications.h"
#include "link/uWindowMessages.h"

namespace vortel::test {
namespace {

using namespace std::chrono_literals;

static_assert(cWM_USER == WM_USER);

HWND AsHwnd(THandleWindow hWindow) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(hWindow)); }

struct TSeen {
  HWND hWnd;
  UINT uMsg;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const TSeen&) const = default;
};
void PrintTo(const TSeen& s, std::ostream* os) {
  *os << "{hwnd " << s.hWnd << ", msg " << s.uMsg << ", " << s.wParam << ", " << s.lParam << "}";
}

// A message loop as a program's main thread runs it: every message of the
// thread is taken and dispatched, until `done` says so or time runs out.
template <class TDone>
std::vector<TSeen> RunMessageLoop(TDone done, std::chrono::milliseconds timeout = 10s) {
  std::vector<TSeen> seen;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(seen) && std::chrono::steady_clock::now() < deadline) {
    MSG msg{};
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      seen.push_back({msg.hwnd, msg.message, msg.wParam, msg.lParam});
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return seen;
}

std::vector<TWindowMessage> Drain(THandleWindow hWindow) {
  std::vector<TWindowMessage> all;
  while (auto msg = PeekWindowMessage(hWindow)) all.push_back(*msg);
  return all;
}

TEST(Win32WindowMessages, AReceiverIsAMessageOnlyWindowOfItsThread) {
  const THandleWindow h = RegisterWindow();
  ASSERT_NE(h, cNO_WINDOW);
  const HWND hWnd = AsHwnd(h);
  EXPECT_TRUE(::IsWindow(hWnd));
  EXPECT_EQ(::GetWindowThreadProcessId(hWnd, nullptr), ::GetCurrentThreadId());
  EXPECT_FALSE(::IsWindowVisible(hWnd));
  // A message-only window gets no broadcasts: it is no top-level window.
  EXPECT_EQ(::GetAncestor(hWnd, GA_ROOT), hWnd);
  EXPECT_EQ(::GetWindow(hWnd, GW_OWNER), nullptr);

  UnregisterWindow(h);
  EXPECT_FALSE(::IsWindow(hWnd)) << "the window outlives its receiver";
}

// A worker thread's notifications are WM_USER messages for the receiver's
// window with kind and payload as they were posted; the thread's own loop
// dispatches them, and the layer hands them out in order afterwards.
TEST(Win32WindowMessages, AWorkersNotificationsArriveInOrderThroughTheThreadsQueue) {
  struct TCounting : TCommThread {
    using TCommThread::TCommThread;
    void Sleep(std::chrono::milliseconds) override {}
    void RunUpdate() override {
      for (std::int32_t percent = 0; percent <= cPROGRESS_MAX; ++percent) SetProgress(percent, cPROGRESS_MAX);
      Notify(cMSG_TX_STATUS, -7);
    }
  };
  CancelRequested = false;
  TFakeLine line;
  const THandleWindow h = RegisterWindow();
  ASSERT_NE(h, cNO_WINDOW);
  TCommThread::Start(std::make_unique<TCounting>(h, 42, line.Name()));

  const std::vector<TSeen> seen = RunMessageLoop(
      [](const std::vector<TSeen>& s) { return !s.empty() && s.back().wParam == cMSG_DONE; });
  ASSERT_FALSE(seen.empty());
  std::vector<TSeen> expected;
  for (std::int32_t percent = 1; percent <= cPROGRESS_MAX; ++percent)
    expected.push_back({AsHwnd(h), WM_USER, cMSG_PROGRESS, percent});
  expected.push_back({AsHwnd(h), WM_USER, cMSG_TX_STATUS, -7});
  expected.push_back({AsHwnd(h), WM_USER, cMSG_DONE, 42});
  EXPECT_EQ(seen, expected);

  const auto taken = Drain(h);
  ASSERT_EQ(taken.size(), expected.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i].uMsg, cWM_USER);
    EXPECT_EQ(taken[i].wParam, expected[i].wParam) << i;
    EXPECT_EQ(taken[i].lParam, expected[i].lParam) << i;
  }
  UnregisterWindow(h);
}

// Some messages dispatched by the loop, some still in the queue: the older
// ones come first.
TEST(Win32WindowMessages, DispatchedAndQueuedMessagesKeepTheirOrder) {
  const THandleWindow h = RegisterWindow();
  for (std::uint32_t kind = 1; kind <= 3; ++kind) ASSERT_TRUE(PostWindowMessage(h, cWM_USER, kind, 0));
  MSG msg{};
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  ::DispatchMessageW(&msg);
  ASSERT_TRUE(::PostMessageW(AsHwnd(h), WM_USER, 4, 0)) << "the system's own call reaches the receiver too";
  std::vector<std::uint32_t> kinds;
  for (const auto& m : Drain(h)) kinds.push_back(m.wParam);
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  UnregisterWindow(h);
}

// Only receivers of this layer are posted to: a null handle would post to
// the calling thread, any other window is none of ours.
TEST(Win32WindowMessages, PostsOnlyToItsOwnReceivers) {
  const HWND hOther = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(hOther, nullptr);
  EXPECT_FALSE(
      PostWindowMessage(static_cast<THandleWindow>(reinterpret_cast<std::intptr_t>(hOther)), cWM_USER, 1, 1));
  EXPECT_FALSE(PostWindowMessage(cNO_WINDOW, cWM_USER, 1, 1));
  MSG msg{};
  EXPECT_FALSE(::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "a message was posted: " << msg.message;
  ::DestroyWindow(hOther);
}

// The messages are the receiving thread's: another thread finds none.
TEST(Win32WindowMessages, OnlyTheReceivingThreadTakesTheMessages) {
  const THandleWindow h = RegisterWindow();
  ASSERT_TRUE(PostWindowMessage(h, cWM_USER, 5, 6));
  bool bOtherGotOne = true;
  std::thread([&] { bOtherGotOne = WaitWindowMessage(h, 20ms).has_value(); }).join();
  EXPECT_FALSE(bOtherGotOne);
  const auto m = PeekWindowMessage(h);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->wParam, 5u);
  UnregisterWindow(h);
}

}  // namespace
}  // namespace vortel::test
