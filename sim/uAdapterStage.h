// What a USB serial adapter does to the bytes a logger sends: it does not
// hand each byte to the host as it comes off the line, but holds them and
// releases them in packets by a policy of its own.
//
//   immediate       every byte at once (a pseudo-terminal, a UART)
//   latency-timer   the chip's latency timer: held bytes go out when the
//                   timer expires; it runs with its period and restarts
//                   after every packet sent, or when a packet is full
//                   (62 data bytes) the packet goes at once
//   periodic        a bridge that sends what it has on a fixed period, or
//                   a full packet (64 bytes) at once
//   idle-gap        held bytes go out once no byte came for the gap, or a
//                   full packet (64 bytes) at once
//
// The stage is a pure function of the arrival times: it keeps no clock of
// its own, so that it can be tested with fixed times and driven both by the
// in-process line's time and by the simulator program's real time. Times are
// durations since an origin the caller chooses; the timer and the period
// count from that origin.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vortel::sim {

enum class TAdapterKind : std::uint8_t { Immediate, LatencyTimer, Periodic, IdleGap };

// The data bytes of one full packet of a latency-timer chip (a 64-byte USB
// packet less its two status bytes), and of the other bridges.
inline constexpr std::size_t cLATENCY_TIMER_PACKET = 62;
inline constexpr std::size_t cBRIDGE_PACKET = 64;

struct TAdapterPolicy {
  TAdapterKind kind = TAdapterKind::Immediate;
  // The timer, the period or the gap; unused for immediate.
  std::chrono::microseconds interval{0};

  bool operator==(const TAdapterPolicy&) const = default;
};

// "immediate", "latency-timer:16", "periodic:4", "idle-gap:2" (milliseconds,
// 1 to 255 as the chips' own timers); none for anything else.
std::optional<TAdapterPolicy> ParseAdapterPolicy(std::string_view sText);
// The policy as ParseAdapterPolicy reads it.
std::string AdapterPolicyText(const TAdapterPolicy& policy);

class TAdapterStage {
 public:
  using TTime = std::chrono::nanoseconds;

  explicit TAdapterStage(TAdapterPolicy policy = {});

  // A byte reaches the adapter at `at`. Calls come in time order: no arrival
  // before an earlier one, nor before a release already handed on.
  void Arrive(TTime at);
  // When the bytes held now go to the host, unless another byte arrives
  // first (which may change it); none when none is held.
  std::optional<TTime> NextRelease() const;
  // The held bytes go to the host at NextRelease(), one packet at most:
  // how many, oldest first.
  std::size_t Release();
  std::size_t Held() const { return FnHeld; }
  const TAdapterPolicy& Policy() const { return FPolicy; }

 private:
  // The first expiry of the timer or period at or after `at`, counted from
  // `from` (never `from` itself).
  TTime NextTick(TTime from, TTime at) const;
  std::size_t PacketSize() const;

  TAdapterPolicy FPolicy;
  TTime FInterval;
  TTime FRestart{0};  // when the latency timer last restarted
  TTime FRelease{0};  // when the held bytes go, while any are held
  std::size_t FnHeld = 0;
};

// The release time of every byte of a sequence that reaches a fresh stage at
// these times (in order), nothing else arriving.
std::vector<TAdapterStage::TTime> ReleaseTimes(const TAdapterPolicy& policy,
                                               std::span<const TAdapterStage::TTime> arrivals);

}  // namespace vortel::sim
