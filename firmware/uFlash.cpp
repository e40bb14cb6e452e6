#include "firmware/uFlash.h"

#include <algorithm>

namespace vortel {

std::string HexLine;
THexRecord HexRecord{};

namespace {

constexpr std::string_view cHEX_DIGITS = "0123456789ABCDEF";
constexpr std::uint8_t cNIBBLE_MASK = 0x0F;
constexpr unsigned cNIBBLE_BITS = 4;

// Reads the digit pair at pos; value is written only when both are digits.
bool PairValue(std::string_view line, std::size_t pos, std::uint8_t& value) {
  std::uint8_t high = 0;
  std::uint8_t low = 0;
  if (!HexDigitValue(line[pos], high) || !HexDigitValue(line[pos + 1], low)) return false;
  value = static_cast<std::uint8_t>((high << cNIBBLE_BITS) | low);
  return true;
}

// Position in the line of the first digit of record byte n (':' comes first).
constexpr std::size_t PairPosition(std::size_t n) { return 2 * n + 1; }

}  // namespace

bool HexDigitValue(char ch, std::uint8_t& value) {
  if (ch >= '0' && ch <= '9') {
    value = static_cast<std::uint8_t>(ch - '0');
    return true;
  }
  if (ch >= 'A' && ch <= 'F') {
    value = static_cast<std::uint8_t>(ch - 'A' + 10);
    return true;
  }
  return false;
}

char NibbleToHex(std::uint8_t value) { return cHEX_DIGITS[value & cNIBBLE_MASK]; }

bool ParseHexLine(std::string_view line, THexRecord& record) {
  if (line.size() < cHEX_MIN_LINE_LENGTH) return false;
  if (line[0] != cHEX_START_CODE) return false;
  if (!PairValue(line, PairPosition(cHEX_COUNT), record[cHEX_COUNT])) return false;

  const std::size_t count = record[cHEX_COUNT];
  if (count > cHEX_MAX_DATA) return false;
  if (line.size() != cHEX_MIN_LINE_LENGTH + 2 * count) return false;

  // Address, type, data and checksum; the count is already in place.
  const std::size_t last = cHEX_DATA + count;
  for (std::size_t n = cHEX_COUNT + 1; n <= last; ++n) {
    if (!PairValue(line, PairPosition(n), record[n])) return false;
  }

  std::uint8_t sum = 0;
  for (std::size_t n = 0; n <= last; ++n) sum = static_cast<std::uint8_t>(sum + record[n]);
  return sum == 0;
}

bool BuildHexLine(const THexRecord& record, std::string& line) {
  line.assign(1, cHEX_START_CODE);
  const std::size_t count = record[cHEX_COUNT];
  if (count > cHEX_MAX_DATA) return false;

  line.reserve(cHEX_MIN_LINE_LENGTH + 2 * count);
  std::uint8_t sum = 0;
  const auto append = [&line](std::uint8_t byte) {
    line += NibbleToHex(static_cast<std::uint8_t>(byte >> cNIBBLE_BITS));
    line += NibbleToHex(byte);
  };
  for (std::size_t n = 0; n < cHEX_DATA + count; ++n) {
    append(record[n]);
    sum = static_cast<std::uint8_t>(sum + record[n]);
  }
  // Two's complement of the sum, so that all bytes of the line add up to 0.
  append(static_cast<std::uint8_t>(0x100 - sum));
  return true;
}

bool HexLineToRecord() { return ParseHexLine(HexLine, HexRecord); }

std::string DataRecordLine(std::uint16_t address, std::span<const std::uint8_t, cHEX_MAX_DATA> data) {
  THexRecord record{};
  record[cHEX_COUNT] = static_cast<std::uint8_t>(cHEX_MAX_DATA);
  record[cHEX_ADDRESS_HIGH] = static_cast<std::uint8_t>(address >> 8);
  record[cHEX_ADDRESS_LOW] = static_cast<std::uint8_t>(address & 0xFFU);
  record[cHEX_TYPE] = cHEX_TYPE_DATA;
  std::ranges::copy(data, record.begin() + cHEX_DATA);
  std::string line;
  BuildHexLine(record, line);  // cannot fail: the count is cHEX_MAX_DATA
  return line;
}

bool RecordToHexLine() { return BuildHexLine(HexRecord, HexLine); }

}  // namespace vortel
