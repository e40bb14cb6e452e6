/*
 * Works out when a USB serial adapter passes its held bytes to the host, and turns adapter
 * policies into text and back. Arrive counts a byte in and sets FRelease, NextRelease reports that
 * time, and Release takes out one packet and feeds the rest back through Arrive. Only a count and
 * times are kept, not the bytes. Release takes the present to be FRelease, so a driver must
 * release what is due before it passes in a later arrival, as ReleaseTimes does.
 */
#include "sim/uAdapterStage.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vortel::sim {
namespace {

struct TKindName {
  TAdapterKind kind;
  std::string_view sName;
};

constexpr std::array<TKindName, 4> cKIND_NAMES{{
    {TAdapterKind::Immediate, "immediate"},
    {TAdapterKind::LatencyTimer, "latency-timer"},
    {TAdapterKind::Periodic, "periodic"},
    {TAdapterKind::IdleGap, "idle-gap"},
}};

// The range of the chips' own timers, in milliseconds.
constexpr std::uint32_t cINTERVAL_MIN_MS = 1;
constexpr std::uint32_t cINTERVAL_MAX_MS = 255;

}  // namespace

std::optional<TAdapterPolicy> ParseAdapterPolicy(std::string_view sText) {
  const auto colon = sText.find(':');
  const std::string_view sKind = sText.substr(0, colon);
  const auto* it = std::ranges::find(cKIND_NAMES, sKind, &TKindName::sName);
  if (it == cKIND_NAMES.end()) {
    return std::nullopt;
  }
  // Immediate has no interval, so "immediate:5" is refused, just as "periodic" without a number is
  // below.
  if (it->kind == TAdapterKind::Immediate) {
    return colon == std::string_view::npos ? std::optional{TAdapterPolicy{}} : std::nullopt;
  }
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view sMs = sText.substr(colon + 1);
  std::uint32_t nMs = 0;
  const auto [ptr, ec] = std::from_chars(sMs.data(), sMs.data() + sMs.size(), nMs);
  // The number must fill the rest of the text: for "periodic:4ms" from_chars stops at the m, and
  // ptr falls short of the end.
  if (sMs.empty() || ec != std::errc{} || ptr != sMs.data() + sMs.size() || nMs < cINTERVAL_MIN_MS ||
      nMs > cINTERVAL_MAX_MS) {
    return std::nullopt;
  }
  return TAdapterPolicy{it->kind, std::chrono::milliseconds{nMs}};
}

std::string AdapterPolicyText(const TAdapterPolicy& policy) {
  // Dereferenced without a check, so a new kind needs its row in cKIND_NAMES.
  const auto* it = std::ranges::find(cKIND_NAMES, policy.kind, &TKindName::kind);
  std::string sText{it->sName};
  if (policy.kind != TAdapterKind::Immediate) {
    sText += ':' + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(policy.interval).count());
  }
  return sText;
}

TAdapterStage::TAdapterStage(TAdapterPolicy policy) : FPolicy(policy), FInterval(policy.interval) {}

std::size_t TAdapterStage::PacketSize() const {
  return FPolicy.kind == TAdapterKind::LatencyTimer ? cLATENCY_TIMER_PACKET : cBRIDGE_PACKET;
}

TAdapterStage::TTime TAdapterStage::NextTick(TTime from, TTime at) const {
  if (FInterval <= TTime::zero()) {
    return at;
  }
  // Rounds up, to one tick at least. With 16 ms counted from 0, an arrival at 20 ms gives 2 ticks,
  // so 32 ms; one at exactly 16 ms gives 16 ms, and one at 0 also waits until 16 ms.
  const auto nTicks = std::max<TTime::rep>(1, (at - from + FInterval - TTime{1}) / FInterval);
  return from + FInterval * nTicks;
}

void TAdapterStage::Arrive(TTime at) {
  const bool bFirst = FnHeld == 0;
  ++FnHeld;
  if (FnHeld >= PacketSize()) {
    FRelease = at;
    return;
  }
  switch (FPolicy.kind) {
    case TAdapterKind::Immediate: FRelease = at; break;
    // With nothing to send, the chip still answers at every expiry (with its
    // status alone) and restarts the timer, so the expiries keep their
    // phase until a packet goes out early.
    case TAdapterKind::LatencyTimer:
      if (bFirst) FRelease = NextTick(FRestart, at);
      break;
    case TAdapterKind::Periodic:
      if (bFirst) FRelease = NextTick(TTime::zero(), at);
      break;
    // Each byte moves the release back, whereas for the timer and the period the first held byte
    // fixes it.
    case TAdapterKind::IdleGap: FRelease = at + FInterval; break;
  }
}

std::optional<TAdapterStage::TTime> TAdapterStage::NextRelease() const {
  if (FnHeld == 0) {
    return std::nullopt;
  }
  return FRelease;
}

std::size_t TAdapterStage::Release() {
  if (FnHeld == 0) {
    return 0;
  }
  // One packet goes; what did not fit waits as if it had come just then.
  const std::size_t n = std::min(FnHeld, PacketSize());
  const std::size_t nLeft = FnHeld - n;
  // Set before the loop, because Arrive counts the timer from FRestart. If 100 bytes come at 5 ms
  // under a 16 ms latency timer, 62 go at 5 ms and the other 38 at 21 ms.
  FRestart = FRelease;
  FnHeld = 0;
  for (std::size_t i = 0; i < nLeft; ++i) {
    Arrive(FRestart);
  }
  return n;
}

std::vector<TAdapterStage::TTime> ReleaseTimes(const TAdapterPolicy& policy,
                                               std::span<const TAdapterStage::TTime> arrivals) {
  TAdapterStage stage{policy};
  std::vector<TAdapterStage::TTime> released;
  auto releaseBefore = [&](std::optional<TAdapterStage::TTime> until) {
    // A byte that arrives at the moment of a release goes with it.
    while (const auto next = stage.NextRelease()) {
      if (until && *next >= *until) {
        return;
      }
      released.insert(released.end(), stage.Release(), *next);
    }
  };
  for (const auto at : arrivals) {
    releaseBefore(at);
    stage.Arrive(at);
  }
  releaseBefore(std::nullopt);
  return released;
}

}  // namespace vortel::sim
