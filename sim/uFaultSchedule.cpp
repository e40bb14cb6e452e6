/*
 * Produces fault schedules in three ways, from text, from a random generator and from raw bytes,
 * and writes them back as text. ArgsOf and ValueRange hold the rules for each kind, and the
 * parser, the random draw and the decoder share ValueRange so that they agree on the limits.
 * LoadFaultSchedule bounds the file and hands its text to ReadFaultSchedule, which splits each
 * line with Words and passes it to ParseFault. Errors travel up the same path as EScheduleError,
 * gaining the line number and then the file path.
 */
#include "sim/uFaultSchedule.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <sstream>

namespace vortel::sim {
namespace {

// Indexed by the value of TFaultKind, so the order must match the enum: FaultKindName and
// FaultKindOf cast between index and kind. A missing name would still compile, shifting the names
// after it and leaving the last one empty.
constexpr std::array<std::string_view, cFAULT_KINDS> cKIND_NAMES = {
    "lost",
    "crc",
    "cut",
    "split",
    "late",
    "stray-before",
    "stray-after",
    "twice",
    "previous-again",
    "error-flag",
    "refuse-identity",
    "refuse-fetch",
    "refuse-begin",
    "refuse-send",
    "refuse-finish",
    "read-back-differs",
    "freeze",
    "gone",
};

constexpr std::uint32_t cMAX_STATUS = 255;
constexpr std::uint32_t cMAX_FRAME = 10'000'000;
// Bytes of fuzzer input a fault takes: kind, frame (two), three values.
constexpr std::size_t cENCODED_FAULT = 6;

// What arguments a kind takes in the text form.
enum class TArgs { None, Value, SplitAtGap, Stray };

// Decides how many words ParseFault expects, what FaultScheduleText writes and which bytes
// DecodeFaultSchedule uses. A new kind that takes an argument must be listed here, or it falls to
// None and its value is neither read nor written.
TArgs ArgsOf(TFaultKind kind) {
  switch (kind) {
    case TFaultKind::ReplyCut:
    case TFaultKind::ReplyLate:
    case TFaultKind::RefuseIdentity:
    case TFaultKind::RefuseFetch:
    case TFaultKind::RefuseBegin:
    case TFaultKind::RefuseSend:
    case TFaultKind::RefuseFinish:
    case TFaultKind::ReadBackDiffers:
    case TFaultKind::Freeze: return TArgs::Value;
    case TFaultKind::ReplySplit: return TArgs::SplitAtGap;
    case TFaultKind::StrayBefore:
    case TFaultKind::StrayAfter: return TArgs::Stray;
    default: return TArgs::None;
  }
}

// Relies on the refusals standing together in the enum; a kind inserted between RefuseIdentity and
// RefuseFinish would count as one and take a status as its value.
bool IsRefusal(TFaultKind kind) { return kind >= TFaultKind::RefuseIdentity && kind <= TFaultKind::RefuseFinish; }

// The smallest and largest value a kind takes.
std::pair<std::uint32_t, std::uint32_t> ValueRange(TFaultKind kind) {
  // Starts at 1, so a refusal never carries status 0.
  if (IsRefusal(kind)) return {1, cMAX_STATUS};
  switch (kind) {
    case TFaultKind::ReplyCut: return {0, cREPLY_BYTES - 1};
    case TFaultKind::ReplyLate: return {0, cMAX_LATE_MS};
    // The pause only; the split point has its own check, 1 to cREPLY_BYTES - 1, wherever it is
    // set.
    case TFaultKind::ReplySplit: return {0, cMAX_SPLIT_GAP_MS};
    case TFaultKind::ReadBackDiffers: return {0, cDATA_BYTES - 1};
    case TFaultKind::Freeze: return {0, cMAX_FREEZE_MS};
    default: return {0, 0};
  }
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
  static constexpr char cDIGITS[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text += cDIGITS[b >> 4];
    text += cDIGITS[b & 0xF];
  }
  return text;
}

// Accepts a word only if all of it is a decimal number that fits 32 bits: "", "-1", "12x" and
// "4294967296" give none.
std::optional<std::uint32_t> Number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view text) {
  // Two digits make a byte, so an odd length is refused, and so is anything over 16 bytes or 32
  // digits.
  if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > cMAX_STRAY_BYTES) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t b = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    // Both characters must be used up: "0x" stops after the 0 and is refused, so a prefix cannot
    // slip in. Capitals are accepted, though HexText writes small letters.
    if (ec != std::errc{} || ptr != text.data() + i + 2) return std::nullopt;
    bytes.push_back(b);
  }
  return bytes;
}

// The words are views into the line, valid only while its text stays unchanged. Treating '\r' as a
// blank lets files with CRLF line ends be read.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// One line of the text form; throws a bare reason, which the caller
// completes with the line number.
TScheduledFault ParseFault(const std::vector<std::string_view>& words) {
  // The caller must pass at least one word; ReadFaultSchedule skips empty lines before it calls.
  const auto frame = Number(words[0]);
  if (!frame || *frame < 1 || *frame > cMAX_FRAME) {
    throw EScheduleError("frame '" + std::string{words[0]} + "' is not a number 1 to " + std::to_string(cMAX_FRAME));
  }
  if (words.size() < 2) throw EScheduleError("a fault kind is missing after the frame");
  const auto kind = FaultKindOf(words[1]);
  if (!kind) throw EScheduleError("unknown fault kind '" + std::string{words[1]} + "'");
  TScheduledFault fault;
  fault.frame = *frame;
  fault.kind = *kind;
  const TArgs args = ArgsOf(*kind);
  const std::size_t nWanted = args == TArgs::None ? 0 : args == TArgs::SplitAtGap ? 2 : 1;
  // An exact count, so surplus words are refused too. "12 split 3 200" has four words: the frame,
  // the kind and the two that SplitAtGap wants.
  if (words.size() != 2 + nWanted) {
    throw EScheduleError(std::string{words[1]} + " takes " + std::to_string(nWanted) + " argument" +
                         (nWanted == 1 ? "" : "s"));
  }
  const auto [min, max] = ValueRange(*kind);
  const auto checked = [&, min = min, max = max](std::string_view text) {
    const auto value = Number(text);
    if (!value || *value < min || *value > max) {
      throw EScheduleError("invalid value '" + std::string{text} + "' for " + std::string{words[1]} + " (expected " +
                           std::to_string(min) + " to " + std::to_string(max) + ")");
    }
    return *value;
  };
  switch (args) {
    case TArgs::None: break;
    case TArgs::Value: fault.value = checked(words[2]); break;
    case TArgs::SplitAtGap: {
      const auto at = Number(words[2]);
      if (!at || *at < 1 || *at >= cREPLY_BYTES) {
        // The 7 in the message is cREPLY_BYTES - 1 written out and must follow that constant. Both
        // parts of a split hold at least one byte.
        throw EScheduleError("invalid split point '" + std::string{words[2]} + "' (expected 1 to 7)");
      }
      fault.at = static_cast<std::uint8_t>(*at);
      fault.value = checked(words[3]);
      break;
    }
    case TArgs::Stray: {
      const auto bytes = HexBytes(words[2]);
      if (!bytes) {
        throw EScheduleError("invalid bytes '" + std::string{words[2]} + "' (expected 1 to " +
                             std::to_string(cMAX_STRAY_BYTES) + " bytes in hex, e.g. 2e6f)");
      }
      fault.bytes = *bytes;
      break;
    }
  }
  return fault;
}

std::uint32_t Uniform(std::mt19937_64& rng, std::uint32_t min, std::uint32_t max) {
  return std::uniform_int_distribution<std::uint32_t>{min, max}(rng);
}

// A time that lands near the worker's own times (the read time-out, the
// pause, the quiet window) half the time.
std::uint32_t DrawMs(std::mt19937_64& rng, std::uint32_t nearMax, std::uint32_t max) {
  // The inner draw picks the upper bound first. For a late reply half the draws cover 0 to 500 ms
  // and the other half 0 to 3000 ms, so short times also turn up in the second half.
  return Uniform(rng, 0, Uniform(rng, 0, 1) == 0 ? nearMax : max);
}

void DrawValues(std::mt19937_64& rng, TScheduledFault& fault) {
  const auto [min, max] = ValueRange(fault.kind);
  switch (fault.kind) {
    case TFaultKind::ReplyLate: fault.value = DrawMs(rng, 500, max); break;
    case TFaultKind::Freeze: fault.value = DrawMs(rng, 1000, max); break;
    case TFaultKind::ReplySplit:
      fault.at = static_cast<std::uint8_t>(Uniform(rng, 1, cREPLY_BYTES - 1));
      fault.value = DrawMs(rng, 300, max);
      break;
    case TFaultKind::StrayBefore:
    case TFaultKind::StrayAfter: {
      // One draw in ten may run to the full cMAX_STRAY_BYTES; the others stay at 1 to 3 bytes.
      const std::uint32_t nBytes = Uniform(rng, 0, 9) == 0 ? Uniform(rng, 1, cMAX_STRAY_BYTES) : Uniform(rng, 1, 3);
      for (std::uint32_t i = 0; i < nBytes; ++i)
        fault.bytes.push_back(static_cast<std::uint8_t>(Uniform(rng, 0, 255)));
      break;
    }
    // Kinds without a value come here as well and get 0, since their range is 0 to 0.
    default: fault.value = Uniform(rng, min, max); break;
  }
}

}  // namespace

// at() throws std::out_of_range for a kind beyond the table instead of reading past it.
std::string_view FaultKindName(TFaultKind kind) { return cKIND_NAMES.at(static_cast<std::size_t>(kind)); }

std::optional<TFaultKind> FaultKindOf(std::string_view name) {
  const auto it = std::ranges::find(cKIND_NAMES, name);
  if (it == cKIND_NAMES.end()) return std::nullopt;
  return static_cast<TFaultKind>(it - cKIND_NAMES.begin());
}

std::string FaultScheduleText(const TFaultSchedule& schedule) {
  std::ostringstream text;
  for (const auto& fault : schedule) {
    text << fault.frame << ' ' << FaultKindName(fault.kind);
    switch (ArgsOf(fault.kind)) {
      case TArgs::None: break;
      case TArgs::Value: text << ' ' << fault.value; break;
      // Without the conversion the stream would print the uint8_t as a character, and a 3 would
      // become a control character that Number cannot read.
      case TArgs::SplitAtGap: text << ' ' << unsigned{fault.at} << ' ' << fault.value; break;
      case TArgs::Stray: text << ' ' << HexText(fault.bytes); break;
    }
    text << '\n';
  }
  return text.str();
}

TFaultSchedule ReadFaultSchedule(std::istream& in) {
  TFaultSchedule schedule;
  std::string line;
  for (int iLine = 1; std::getline(in, line); ++iLine) {
    // Cuts from the first '#', wherever it stands; without one, find returns npos and the whole
    // line is kept. Blank and comment lines still count in iLine, so the number matches what an
    // editor shows.
    const auto words = Words(std::string_view{line}.substr(0, line.find('#')));
    if (words.empty()) continue;
    try {
      schedule.push_back(ParseFault(words));
    } catch (const EScheduleError& error) {
      throw EScheduleError("line " + std::to_string(iLine) + ": " + error.what());
    }
  }
  // getline ends the loop in the same way at the end of the input and on a read error; only bad()
  // tells the error apart.
  if (in.bad()) throw EScheduleError("cannot be read");
  return schedule;
}

TFaultSchedule LoadFaultSchedule(const std::filesystem::path& path) {
  // A device or a FIFO would be read for ever or block: only a regular
  // file of a bounded size is read, and no more of it than the bound even
  // if it grows meanwhile.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) throw EScheduleError(path.string() + ": cannot be opened");
  if (!std::filesystem::is_regular_file(status)) throw EScheduleError(path.string() + ": not a regular file");
  const std::string sTooLarge = path.string() + ": larger than " + std::to_string(cMAX_SCHEDULE_FILE_BYTES) +
                                " bytes";
  const auto nSize = std::filesystem::file_size(path, ec);
  if (ec) throw EScheduleError(path.string() + ": cannot be opened");
  if (nSize > cMAX_SCHEDULE_FILE_BYTES) throw EScheduleError(sTooLarge);
  std::ifstream file{path, std::ios::binary};
  if (!file) throw EScheduleError(path.string() + ": cannot be opened");
  // One byte more than the limit: if the file has grown since its size was checked, the extra byte
  // arrives and the length check below refuses it.
  std::string text(cMAX_SCHEDULE_FILE_BYTES + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case here, so only
  // bad() counts as a failure.
  if (file.bad()) throw EScheduleError(path.string() + ": cannot be read");
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > cMAX_SCHEDULE_FILE_BYTES) throw EScheduleError(sTooLarge);
  std::istringstream in{text};
  try {
    return ReadFaultSchedule(in);
  } catch (const EScheduleError& error) {
    // The message then reads path, line number, reason.
    throw EScheduleError(path.string() + ": " + error.what());
  }
}

TFaultSchedule DrawFaultSchedule(std::mt19937_64& rng, std::uint32_t nFrames) {
  // With 0 frames the range 1 to nFrames would be empty, which uniform_int_distribution does not
  // allow.
  nFrames = std::max<std::uint32_t>(nFrames, 1);
  const std::uint32_t r = Uniform(rng, 0, 99);
  // Of 100 equally likely values, 5 give no fault, 70 give 1 to 4, 20 give 5 to 20 and 5 give 21
  // to 100.
  const std::uint32_t nFaults = r < 5    ? 0
                                : r < 75 ? Uniform(rng, 1, 4)
                                : r < 95 ? Uniform(rng, 5, 20)
                                         : Uniform(rng, 21, 100);
  TFaultSchedule schedule;
  for (std::uint32_t i = 0; i < nFaults; ++i) {
    TScheduledFault fault;
    // Faults on one frame or on neighbours meet: a reply spoiled twice, a
    // stale reply where the own one is lost.
    const bool bNear = !schedule.empty() && Uniform(rng, 0, 9) < 3;
    // Near means the frame drawn last or one of the two after it, capped at nFrames. back() is the
    // latest draw only because sorting waits until the loop is done.
    fault.frame = bNear ? std::min(schedule.back().frame + Uniform(rng, 0, 2), nFrames) : Uniform(rng, 1, nFrames);
    fault.kind = static_cast<TFaultKind>(Uniform(rng, 0, cFAULT_KINDS - 1));
    DrawValues(rng, fault);
    schedule.push_back(std::move(fault));
  }
  // Stable, so faults on one frame keep the order in which they were drawn.
  std::ranges::stable_sort(schedule, {}, &TScheduledFault::frame);
  return schedule;
}

TFaultSchedule DecodeFaultSchedule(const std::uint8_t* pData, std::size_t nSize, std::uint32_t nFrames) {
  // Keeps the remainder below from dividing by zero.
  nFrames = std::max<std::uint32_t>(nFrames, 1);
  TFaultSchedule schedule;
  // Fewer than six bytes left at the end are ignored, so a short input gives an empty schedule.
  // The faults stay in input order, not sorted by frame.
  for (std::size_t i = 0; i + cENCODED_FAULT <= nSize; i += cENCODED_FAULT) {
    const std::uint8_t* p = pData + i;
    TScheduledFault fault;
    fault.kind = static_cast<TFaultKind>(p[0] % cFAULT_KINDS);
    // Two bytes, high one first: 01 02 is 258, and with 100 frames that gives frame 1 + 58 = 59.
    // Frames past 65536 cannot be reached.
    fault.frame = 1 + (std::uint32_t{p[1]} << 8 | p[2]) % nFrames;
    const auto [min, max] = ValueRange(fault.kind);
    const std::uint32_t wide = std::uint32_t{p[3]} << 8 | p[4];
    switch (ArgsOf(fault.kind)) {
      case TArgs::None: break;
      // Folds into the range with both ends included: a wide of 300 becomes 1 + 300 % 255 = 46 for
      // a refusal, and 300 % 8 = 4 for a cut.
      case TArgs::Value: fault.value = min + wide % (max - min + 1); break;
      case TArgs::SplitAtGap:
        fault.at = static_cast<std::uint8_t>(1 + p[5] % (cREPLY_BYTES - 1));
        fault.value = wide % (max + 1);
        break;
      case TArgs::Stray:
        // Builds three bytes from two, the third their XOR, then keeps 1 to 3 of them: a p[5] of 4
        // keeps two.
        fault.bytes.assign({p[3], p[4], static_cast<std::uint8_t>(p[3] ^ p[4])});
        fault.bytes.resize(1 + p[5] % 3);
        break;
    }
    schedule.push_back(std::move(fault));
  }
  return schedule;
}

}  // namespace vortel::sim
