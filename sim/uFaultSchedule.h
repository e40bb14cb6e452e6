// A fault schedule: any number of faults for the simulated logger, each at
// a frame, of every kind at once. It stands beside the single faults of
// TFaults and is drawn from a seed, decoded from a fuzzer's bytes, or read
// from a text file (vortel-logger-sim --fault-schedule).
//
// Frames are counted as in TFaults: from 1, all-zero synchronisation frames
// not included. Faults of the reply (lost, spoiled, cut, split, late, stray
// bytes, sent twice, the previous reply again, error flag), the freeze and
// the logger gone act at exactly their frame. A refusal or a spoiled
// read-back is armed at its frame and acts once, on the first exchange of
// its kind from that frame on: a step with a status is rarely at the frame a
// draw picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vortel::sim {

enum class TFaultKind : std::uint8_t {
  ReplyLost,        // no reply
  CrcSpoiled,       // the reply's CRC byte inverted
  ReplyCut,         // only the first `value` bytes of the reply
  ReplySplit,       // `at` bytes, a pause of `value` ms, the rest
  ReplyLate,        // the reply `value` ms after its frame; the logger takes no frame meanwhile
  StrayBefore,      // `bytes` just before the reply
  StrayAfter,       // `bytes` right after the reply
  ReplyTwice,       // the reply, then the same bytes again
  PreviousAgain,    // the reply to the frame before, again, just before this one
  ErrorFlag,        // bit 0x20 in byte 0, CRC right
  RefuseIdentity,   // the next identity request gets status `value`
  RefuseFetch,      // the next fetch record gets status `value` and fetches nothing
  RefuseBegin,      // the next begin request gets status `value`
  RefuseSend,       // the next data record gets status `value` and is not programmed
  RefuseFinish,     // the next finish request gets status `value`
  ReadBackDiffers,  // the next data record programmed stores data byte `value` inverted
  Freeze,           // after answering, neither read nor answer for `value` ms
  Gone,             // this frame and every later one are lost: the port fails
};
inline constexpr std::size_t cFAULT_KINDS = static_cast<std::size_t>(TFaultKind::Gone) + 1;

// Limits of the values, for drawing and for reading a file.
inline constexpr std::uint32_t cMAX_LATE_MS = 3000;
inline constexpr std::uint32_t cMAX_FREEZE_MS = 5000;
inline constexpr std::uint32_t cMAX_SPLIT_GAP_MS = 3000;
inline constexpr std::size_t cMAX_STRAY_BYTES = 16;
inline constexpr std::uint32_t cREPLY_BYTES = 8;
inline constexpr std::uint32_t cDATA_BYTES = 64;
// The largest fault schedule file read: some tens of thousands of faults.
inline constexpr std::uintmax_t cMAX_SCHEDULE_FILE_BYTES = 1024 * 1024;

struct TScheduledFault {
  std::uint32_t frame = 1;
  TFaultKind kind = TFaultKind::ReplyLost;
  // By kind: milliseconds (late, split, freeze), a status 1..255
  // (refusals), bytes kept 0..7 (cut), the data byte 0..63 (read-back).
  std::uint32_t value = 0;
  std::uint8_t at = 0;                // split: bytes before the pause, 1..7
  std::vector<std::uint8_t> bytes{};  // stray bytes, 1..cMAX_STRAY_BYTES
  bool operator==(const TScheduledFault&) const = default;
};
using TFaultSchedule = std::vector<TScheduledFault>;

// The kind's name in the text form ("lost", "stray-before", ...).
std::string_view FaultKindName(TFaultKind kind);
std::optional<TFaultKind> FaultKindOf(std::string_view name);

// A fault schedule file that cannot be used; what() names the line.
class EScheduleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text form, one fault a line: FRAME KIND [ARGUMENTS]; '#' starts a
// comment. Arguments: cut N; split AT MS; late MS; freeze MS; stray-before
// and stray-after HEX (the bytes, e.g. 2e6f); refuse-* STATUS;
// read-back-differs BYTE; none for the others.
std::string FaultScheduleText(const TFaultSchedule& schedule);
// Throws EScheduleError naming the line and what is wrong with it.
TFaultSchedule ReadFaultSchedule(std::istream& in);
// Reads a regular file of at most cMAX_SCHEDULE_FILE_BYTES; anything else
// (a device, a FIFO, a folder, a larger file) is refused before it is read,
// with EScheduleError naming the file.
TFaultSchedule LoadFaultSchedule(const std::filesystem::path& path);

// Draws a schedule over frames 1..nFrames: mostly a few faults, sometimes
// many, now and then several on one frame or on frames close together.
TFaultSchedule DrawFaultSchedule(std::mt19937_64& rng, std::uint32_t nFrames);

// Turns arbitrary bytes into a schedule, five bytes a fault, so that a
// fuzzer can steer every field; what does not fit a field is folded into
// its range. nFrames bounds the frames as in DrawFaultSchedule.
TFaultSchedule DecodeFaultSchedule(const std::uint8_t* pData, std::size_t nSize, std::uint32_t nFrames);

}  // namespace vortel::sim
