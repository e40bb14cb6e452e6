// Intel HEX records, the form in which a firmware image travels to the SD
// controller one line at a time.
//
// A line is ':' followed by upper-case hex digit pairs: byte count, address
// (high byte first), record type, the data bytes and a checksum that makes
// the sum of all bytes 0 modulo 256. We accept at most 64 data bytes, only
// upper-case digits, and nothing before the ':' or after the checksum, so
// that a line read from a file with stray blanks or line ends is refused
// rather than guessed at.
//
// A decoded record is kept as raw bytes in the order of the line:
//   [0] count, [1] address high, [2] address low, [3] type,
//   [4 .. 3+count] data, [4+count] checksum as read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vortel {

inline constexpr char cHEX_START_CODE = ':';
inline constexpr std::size_t cHEX_MAX_DATA = 64;
// Bytes around the data: count, address high, address low, type, checksum.
inline constexpr std::size_t cHEX_FRAME_BYTES = 5;
inline constexpr std::size_t cHEX_RECORD_SIZE = cHEX_MAX_DATA + cHEX_FRAME_BYTES;
// ':' and the digit pairs of a record without data.
inline constexpr std::size_t cHEX_MIN_LINE_LENGTH = 1 + 2 * cHEX_FRAME_BYTES;
inline constexpr std::size_t cHEX_MAX_LINE_LENGTH = cHEX_MIN_LINE_LENGTH + 2 * cHEX_MAX_DATA;

// Positions within a record.
inline constexpr std::size_t cHEX_COUNT = 0;
inline constexpr std::size_t cHEX_ADDRESS_HIGH = 1;
inline constexpr std::size_t cHEX_ADDRESS_LOW = 2;
inline constexpr std::size_t cHEX_TYPE = 3;
inline constexpr std::size_t cHEX_DATA = 4;

// Record types of Intel HEX.
inline constexpr std::uint8_t cHEX_TYPE_DATA = 0x00;
inline constexpr std::uint8_t cHEX_TYPE_END_OF_FILE = 0x01;
inline constexpr std::uint8_t cHEX_TYPE_EXTENDED_SEGMENT_ADDRESS = 0x02;
inline constexpr std::uint8_t cHEX_TYPE_START_SEGMENT_ADDRESS = 0x03;
inline constexpr std::uint8_t cHEX_TYPE_EXTENDED_LINEAR_ADDRESS = 0x04;
inline constexpr std::uint8_t cHEX_TYPE_START_LINEAR_ADDRESS = 0x05;

// The sizes the lines above add up to, written out as a check on that sum.
// NOLINTBEGIN(readability-magic-numbers)
static_assert(cHEX_RECORD_SIZE == 69);
static_assert(cHEX_MIN_LINE_LENGTH == 11);
// NOLINTEND(readability-magic-numbers)

using THexRecord = std::array<std::uint8_t, cHEX_RECORD_SIZE>;

// The line to parse, or the line built last. Used by the update worker only;
// anything else must use ParseHexLine/BuildHexLine on its own buffers.
extern std::string HexLine;
// The record parsed last, or the record to build a line from.
extern THexRecord HexRecord;

// True and the digit's value for '0'..'9' and 'A'..'F'; any other character,
// lower-case digits included, gives false and leaves value unchanged.
bool HexDigitValue(char ch, std::uint8_t& value);

// The upper-case digit of the low four bits; the high bits are ignored.
char NibbleToHex(std::uint8_t value);

// Decodes line into record. On failure the bytes decoded before the fault
// stay in record: the count as soon as its two digits are read, then every
// byte up to the first pair that is not two digits.
bool ParseHexLine(std::string_view line, THexRecord& record);

// Encodes bytes 0 .. count+3 of record with a freshly computed checksum; the
// stored checksum byte is not read. A count above cHEX_MAX_DATA gives false
// and line holds just ":".
bool BuildHexLine(const THexRecord& record, std::string& line);

// The line of a data record of cHEX_MAX_DATA bytes at address, the record
// every image is made of.
std::string DataRecordLine(std::uint16_t address, std::span<const std::uint8_t, cHEX_MAX_DATA> data);

// ParseHexLine(HexLine, HexRecord).
bool HexLineToRecord();
// BuildHexLine(HexRecord, HexLine).
bool RecordToHexLine();

}  // namespace vortel
