// Window messages: a front end registers a receiver and gets a 32-bit
// handle; any thread may post a message to that handle. Posting only queues
// the message and never waits for the receiver; messages to a handle that
// names no receiver are dropped. The receiver takes its messages in the
// order in which they were posted.
//
// On Windows a receiver is a message-only window of the thread that
// registers it and a post is PostMessageW, so the messages travel through
// that thread's message queue and are taken on that thread only. Elsewhere a
// queue in the process stands in for it (one file per platform).
//
// None of the names here is one that <windows.h> defines as a macro
// (WM_USER, PostMessage, PeekMessage), so a file may include both.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vortel {

using THandleWindow = std::int32_t;
inline constexpr THandleWindow cNO_WINDOW = 0;

// The message number of the worker's notifications: the platform's
// WM_USER, the first number free for a program's own messages. Lower
// numbers are the system's and are not carried.
inline constexpr std::uint32_t cWM_USER = 0x0400;

struct TWindowMessage {
  std::uint32_t uMsg = 0;
  std::uint32_t wParam = 0;
  std::int32_t lParam = 0;
};

// Registers a receiver on the calling thread; cNO_WINDOW when the system
// refuses one. fnWake, when given, is called on the posting thread after each
// message has been queued, so that an event loop can be woken; it must
// return at once and must not call back into this layer. It never runs
// after UnregisterWindow has returned.
THandleWindow RegisterWindow(std::function<void()> fnWake = {});
// Drops the receiver and whatever still waits for it; waits for a wake that
// is running. Called on the thread that registered it.
void UnregisterWindow(THandleWindow hWindow);

// Queues a message for the receiver; false when the handle names none, the
// number is below cWM_USER or the system's queue is full.
bool PostWindowMessage(THandleWindow hWindow, std::uint32_t uMsg, std::uint32_t wParam, std::int32_t lParam);

// Takes the next message if one waits. On the thread that registered the
// receiver.
std::optional<TWindowMessage> PeekWindowMessage(THandleWindow hWindow);
// Waits up to timeout for the next message. On the thread that registered
// the receiver.
std::optional<TWindowMessage> WaitWindowMessage(THandleWindow hWindow, std::chrono::milliseconds timeout);

}  // namespace vortel
