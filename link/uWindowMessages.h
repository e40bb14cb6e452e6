// A small stand-in for window messages: a front end registers a receiver and
// gets a 32-bit handle; any thread may post a message to that handle. Posting
// only queues the message and never waits for the receiver; messages to a
// handle that names no receiver are dropped. The receiver takes its messages
// in the order in which they were posted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vortel {

using THandleWindow = std::int32_t;
inline constexpr THandleWindow cNO_WINDOW = 0;

// The message number of the worker's notifications.
inline constexpr std::uint32_t WM_USER = 0x0400;

struct TWindowMessage {
  std::uint32_t uMsg = 0;
  std::uint32_t wParam = 0;
  std::int32_t lParam = 0;
};

// Registers a receiver. fnWake, when given, is called on the posting thread
// after each message has been queued, so that an event loop can be woken; it
// must return at once and must not call back into this layer. It never runs
// after UnregisterWindow has returned.
THandleWindow RegisterWindow(std::function<void()> fnWake = {});
// Drops the receiver and whatever still waits for it; waits for a wake that
// is running.
void UnregisterWindow(THandleWindow hWindow);

// Queues a message for the receiver; false when the handle names none.
bool PostMessage(THandleWindow hWindow, std::uint32_t uMsg, std::uint32_t wParam, std::int32_t lParam);

// Takes the next message if one waits.
std::optional<TWindowMessage> PeekMessage(THandleWindow hWindow);
// Waits up to timeout for the next message.
std::optional<TWindowMessage> WaitMessage(THandleWindow hWindow, std::chrono::milliseconds timeout);

}  // namespace vortel
