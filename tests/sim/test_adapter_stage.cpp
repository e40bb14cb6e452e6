// The adapter stage's release times, from fixed arrival times: the timer
// and the period count from time 0.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "sim/uAdapterStage.h"

namespace vortel::sim::test {
namespace {

using namespace std::chrono_literals;
using TTime = TAdapterStage::TTime;

// One byte's time on a 9600-baud line.
constexpr TTime cBYTE = 1'041'667ns;

// A reply's n bytes at 9600 baud, the last arriving at `end`.
std::vector<TTime> Reply(TTime end, int n = 8) {
  std::vector<TTime> times;
  for (int i = n - 1; i >= 0; --i) times.push_back(end - cBYTE * i);
  return times;
}

std::vector<TTime> Join(std::vector<TTime> a, const std::vector<TTime>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n bytes arriving together at `at` (a fast line, or a chip's buffer).
std::vector<TTime> Burst(TTime at, int n) { return std::vector<TTime>(static_cast<std::size_t>(n), at); }

TAdapterPolicy Policy(const char* pText) {
  const auto policy = ParseAdapterPolicy(pText);
  EXPECT_TRUE(policy) << pText;
  return policy.value_or(TAdapterPolicy{});
}

struct TReleaseCase {
  const char* pName;
  const char* pPolicy;
  std::vector<TTime> arrivals;
  // The release time of each byte, or of the first n when shorter.
  std::vector<TTime> released;
};

// The case's name in the test's output, not its bytes.
void PrintTo(const TReleaseCase& c, std::ostream* pOut) { *pOut << c.pName; }

class ReleaseTimesTest : public ::testing::TestWithParam<TReleaseCase> {};

TEST_P(ReleaseTimesTest, ReleasesAsTheAdapterWould) {
  const TReleaseCase& c = GetParam();
  const auto released = ReleaseTimes(Policy(c.pPolicy), c.arrivals);
  ASSERT_EQ(released.size(), c.arrivals.size());
  for (std::size_t i = 0; i < c.released.size(); ++i) {
    EXPECT_EQ(released[i], c.released[i]) << "byte " << i;
    EXPECT_GE(released[i], c.arrivals[i]) << "byte " << i << " released before it came";
  }
}

// A reply ending at 17.7 ms through a 16 ms timer.
const std::vector<TTime> cREPLY_AT_32{16ms, 16ms, 16ms, 16ms, 16ms, 16ms, 32ms, 32ms};

INSTANTIATE_TEST_SUITE_P(
    Policies, ReleaseTimesTest,
    ::testing::Values(
        TReleaseCase{"Immediate", "immediate", Reply(17'700us), Reply(17'700us)},
        // The reply's first six bytes go at the expiry at 16 ms; its last
        // two miss it and wait for the next: the reply is whole at 32 ms.
        TReleaseCase{"Timer16MissesAnExpiry", "latency-timer:16", Reply(17'700us), cREPLY_AT_32},
        TReleaseCase{"Timer1", "latency-timer:1", Reply(17'700us), {11ms, 12ms, 13ms, 14ms, 15ms, 16ms, 17ms, 18ms}},
        // A byte that arrives at an expiry goes with it.
        TReleaseCase{"ArrivalAtTheExpiry", "latency-timer:16", Reply(16ms), std::vector<TTime>(8, 16ms)},
        // 62 bytes fill a packet: it goes at once, and the timer restarts
        // then, so the 63rd byte waits a whole period from the fill.
        TReleaseCase{"FullPacketAtOnce", "latency-timer:16", Burst(5ms, 63),
                     Join(std::vector<TTime>(62, 5ms), {21ms})},
        // After a release the timer counts from that release: the next
        // reply, ending at 49 ms, misses 48 with its last byte, which goes
        // at 64.
        TReleaseCase{"TimerRestartsAfterRelease", "latency-timer:16", Join(Reply(17'700us), Reply(49ms)),
                     Join(cREPLY_AT_32, Join(std::vector<TTime>(7, 48ms), {64ms}))},
        // A fill moves the timer's phase: expiries at 21, 37, ... after a
        // fill at 5 ms, no longer at 16, 32.
        TReleaseCase{"FillMovesThePhase", "latency-timer:16", Join(Burst(5ms, 62), {22ms}),
                     Join(std::vector<TTime>(62, 5ms), {37ms})},
        // A bridge sends on its period, at multiples of it.
        TReleaseCase{"PeriodicFixedGrid", "periodic:4", Join(Burst(17'700us, 8), Burst(29ms, 8)),
                     Join(std::vector<TTime>(8, 20ms), std::vector<TTime>(8, 32ms))},
        // A full packet goes at once, and the period keeps its phase: the
        // 65th byte goes at 4 ms (a timer restarted by the fill: 5 ms).
        TReleaseCase{"PeriodicFullPacket", "periodic:4", Burst(1ms, 65), Join(std::vector<TTime>(64, 1ms), {4ms})},
        // An idle gap: held until no byte came for the gap; a pause inside a
        // reply longer than the gap splits it.
        TReleaseCase{"IdleGap", "idle-gap:2", Reply(17'700us), std::vector<TTime>(8, 19'700us)},
        TReleaseCase{"IdleGapSplitReply", "idle-gap:2", Join(Reply(10ms, 3), Reply(20ms, 5)),
                     Join(std::vector<TTime>(3, 12ms), std::vector<TTime>(5, 22ms))}),
    [](const ::testing::TestParamInfo<TReleaseCase>& caseInfo) { return std::string{caseInfo.param.pName}; });

TEST(AdapterStageTest, ALaterArrivalExtendsTheIdleGap) {
  TAdapterStage stage{Policy("idle-gap:2")};
  stage.Arrive(10ms);
  EXPECT_EQ(stage.NextRelease(), 12ms);
  stage.Arrive(11ms);
  EXPECT_EQ(stage.NextRelease(), 13ms);
  EXPECT_EQ(stage.Release(), 2u);
  EXPECT_EQ(stage.NextRelease(), std::nullopt);
  EXPECT_EQ(stage.Held(), 0u);
}

TEST(AdapterStageTest, PolicyTextsReadBack) {
  for (const char* pText : {"immediate", "latency-timer:16", "latency-timer:1", "periodic:4", "idle-gap:255"}) {
    const auto policy = ParseAdapterPolicy(pText);
    ASSERT_TRUE(policy) << pText;
    EXPECT_EQ(AdapterPolicyText(*policy), pText);
  }
  for (const char* pText : {"", "latency-timer", "latency-timer:", "latency-timer:0", "latency-timer:256",
                            "periodic:4ms", "immediate:1", "ftdi:16", "idle-gap:-1"}) {
    EXPECT_FALSE(ParseAdapterPolicy(pText)) << pText;
  }
}

}  // namespace
}  // namespace vortel::sim::test
