/*
 * Takes the window message layer through a handle's life: register, post, peek or wait,
 * unregister. The tests pin down order per poster, delivery to the addressed handle alone, refusal
 * of dead handles and what unregistering must wait for. Wake callbacks capture a test's locals by
 * reference, so their handles have to be unregistered before those locals go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/uWindowMessages.h"

namespace vortel::test {
namespace {

using namespace std::chrono_literals;

TEST(WindowMessages, QueuedInOrderForTheirReceiverOnly) {
  std::atomic<int> nWakes{0};
  const THandleWindow hA = RegisterWindow([&] { ++nWakes; });
  const THandleWindow hB = RegisterWindow();
  ASSERT_NE(hA, hB);
  ASSERT_NE(hA, cNO_WINDOW);

  EXPECT_TRUE(PostWindowMessage(hA, cWM_USER, 1, 10));
  EXPECT_TRUE(PostWindowMessage(hA, cWM_USER, 2, -1));
  EXPECT_TRUE(PostWindowMessage(hB, cWM_USER, 3, 30));
  // The post to hB leaves the count at 2 because hB has no wake. Reading it without a delay
  // requires each wake to have run before its post returned.
  EXPECT_EQ(nWakes.load(), 2);

  auto m = PeekWindowMessage(hA);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->uMsg, cWM_USER);
  EXPECT_EQ(m->wParam, 1u);
  EXPECT_EQ(m->lParam, 10);
  m = PeekWindowMessage(hA);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->wParam, 2u);
  EXPECT_EQ(m->lParam, -1);
  EXPECT_FALSE(PeekWindowMessage(hA));
  EXPECT_EQ(PeekWindowMessage(hB)->wParam, 3u);

  UnregisterWindow(hA);
  UnregisterWindow(hB);
}

TEST(WindowMessages, UnknownOrUnregisteredHandleDropsTheMessage) {
  EXPECT_FALSE(PostWindowMessage(cNO_WINDOW, cWM_USER, 0, 0));
  const THandleWindow h = RegisterWindow();
  // The handle is still registered here, so the number alone must cause the refusal.
  EXPECT_FALSE(PostWindowMessage(h, cWM_USER - 1, 0, 0)) << "the system's message numbers are not carried";
  // Leaves a message unread, so the peek after unregistering shows that it went with the handle.
  PostWindowMessage(h, cWM_USER, 0, 0);
  UnregisterWindow(h);
  EXPECT_FALSE(PostWindowMessage(h, cWM_USER, 0, 0));
  EXPECT_FALSE(PeekWindowMessage(h));
  EXPECT_NE(RegisterWindow(), h) << "a handle is not handed out again at once";
}

// A receiver that does not read does not hold up the poster; a waiting
// receiver gets every message of several posters, each poster's in order.
// (Windows keeps up to 10,000 posted messages for a thread.)
TEST(WindowMessages, PostersNeverWaitForTheReceiver) {
  const THandleWindow h = RegisterWindow();
  constexpr int cPOSTERS = 4;
  constexpr int cEACH = 2000;
  std::vector<std::thread> posters;
  for (int p = 0; p < cPOSTERS; ++p)
    posters.emplace_back([&, p] {
      // wParam names the poster and lParam counts its messages, which lets the reader check each
      // poster separately.
      for (int i = 0; i < cEACH; ++i) PostWindowMessage(h, cWM_USER, static_cast<std::uint32_t>(p), i);
    });
  // Joining before the first read means all 8000 posts must finish unread; a post that blocked on
  // a full queue would hang here.
  for (auto& t : posters) t.join();

  // Posters may interleave freely. After 0 and 1 from poster 2, next[2] is 2, whatever came from
  // the others in between.
  std::vector<int> next(cPOSTERS, 0);
  for (int n = 0; n < cPOSTERS * cEACH; ++n) {
    const auto m = WaitWindowMessage(h, 1s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->lParam, next[m->wParam]++);
  }
  EXPECT_FALSE(WaitWindowMessage(h, 10ms));
  UnregisterWindow(h);
}

TEST(WindowMessages, WaitReturnsWhenAMessageArrives) {
  const THandleWindow h = RegisterWindow();
  std::thread poster([h] {
    // Gives the main thread time to be waiting on an empty queue before the post.
    std::this_thread::sleep_for(50ms);
    PostWindowMessage(h, cWM_USER, 13, 0);
  });
  const auto m = WaitWindowMessage(h, 10s);
  poster.join();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->wParam, 13u);
  UnregisterWindow(h);
}

// A front end frees itself right after unregistering: a wake that a post
// had already begun must be over by then.
TEST(WindowMessages, UnregisterWaitsForARunningWake) {
  std::atomic<bool> bInWake{false};
  std::atomic<bool> bWakeDone{false};
  const THandleWindow h = RegisterWindow([&] {
    bInWake = true;
    std::this_thread::sleep_for(50ms);
    bWakeDone = true;
  });
  std::thread poster([h] { PostWindowMessage(h, cWM_USER, 0, 0); });
  while (!bInWake) std::this_thread::yield();
  // The wake is known to have started on the poster's thread and sleeps 50 ms, so an unregister
  // that did not block would find bWakeDone still false.
  UnregisterWindow(h);
  EXPECT_TRUE(bWakeDone) << "Unregister returned while the wake still ran";
  poster.join();
}

}  // namespace
}  // namespace vortel::test
