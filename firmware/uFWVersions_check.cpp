// The image check: every line of a source before any of it is sent.
#include "firmware/uFWVersions.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace vortel {

namespace {

// The line index of a fault that has no line: the source holds none.
constexpr std::int32_t cNO_LINES = -1;
// The bytes a data record covers, and the highest address at which one
// still ends within the 16-bit address space.
constexpr auto cRECORD_SPAN = static_cast<std::uint32_t>(cIMAGE_RECORD_BYTES);
constexpr std::uint32_t cLAST_RECORD_ADDRESS = 0x10000 - cRECORD_SPAN;

std::uint32_t RecordAddress(const THexRecord& record) {
  return static_cast<std::uint32_t>(record[cHEX_ADDRESS_HIGH]) << 8 | record[cHEX_ADDRESS_LOW];
}

std::string FourHexDigits(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", unsigned{static_cast<std::uint16_t>(value)});
  return text;
}

// Longest line quoted whole in a message; a longer one is cut to its head.
constexpr std::size_t cQUOTE_WHOLE = 24;
constexpr std::size_t cQUOTE_HEAD = 20;

// The line in double quotes as a person can read it: printable ASCII as it
// is, any other byte as \xNN, a long line cut to its head and "...".
std::string Quoted(std::string_view line) {
  const bool cut = line.size() > cQUOTE_WHOLE;
  if (cut) line = line.substr(0, cQUOTE_HEAD);
  std::string text = "\"";
  for (const char ch : line) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= ' ' && byte <= '~') {
      text += ch;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned{byte});
      text += escaped;
    }
  }
  return text + (cut ? "...\"" : "\"");
}

std::string TwoHexDigits(std::uint8_t value) {
  return {NibbleToHex(static_cast<std::uint8_t>(value >> 4)), NibbleToHex(value)};
}

bool IsLowerHexDigit(char ch) { return ch >= 'a' && ch <= 'f'; }

bool IsHexDigitOfEitherCase(char ch) {
  std::uint8_t value = 0;
  return IsLowerHexDigit(ch) || HexDigitValue(ch, value);
}

// Why the HEX codec refuses a line, along the codec's own rules; only asked
// about a line that ParseHexLine refused.
std::string_view WhyNotARecord(std::string_view line) {
  if (line.empty()) return "it is empty";
  if (line.front() != cHEX_START_CODE) {
    return IsHexLineWithoutMark(line) ? "it has lost its ':' and holds a '='" : "it does not start with ':'";
  }
  // Lower-case digits are the reason only in a line of hex digits: in a
  // line with other text after its record, "bootloader" is no hex number.
  if (std::any_of(line.begin(), line.end(), IsLowerHexDigit) &&
      std::all_of(line.begin() + 1, line.end(), IsHexDigitOfEitherCase)) {
    return "it has lower-case hex digits";
  }
  std::uint8_t high = 0;
  std::uint8_t low = 0;
  if (line.size() < 3 || !HexDigitValue(line[1], high) || !HexDigitValue(line[2], low)) {
    return line.size() < cHEX_MIN_LINE_LENGTH ? "it is too short for a record"
                                              : "its byte count is not two hex digits";
  }
  const auto count = static_cast<std::size_t>(high * 16U + low);
  if (count > cHEX_MAX_DATA) return "its byte count is above 64";
  const std::size_t length = cHEX_MIN_LINE_LENGTH + 2 * count;
  if (line.size() > length) return "it has characters after its checksum";
  if (line.size() < length) return "it is shorter than its byte count needs";
  std::uint8_t value = 0;
  if (!std::all_of(line.begin() + 1, line.end(), [&value](char ch) { return HexDigitValue(ch, value); })) {
    return "it has a character that is not a hex digit";
  }
  return "its checksum is wrong";
}

// CheckHexLine, with the record parsed into record.
TImageFault CheckRecord(std::string_view line, THexRecord& record) {
  if (!ParseHexLine(line, record)) return TImageFault::NotARecord;
  switch (record[cHEX_TYPE]) {
    case cHEX_TYPE_DATA:
      if (record[cHEX_COUNT] != cIMAGE_RECORD_BYTES) return TImageFault::DataCount;
      return RecordAddress(record) > cLAST_RECORD_ADDRESS ? TImageFault::PastEnd : TImageFault::None;
    case cHEX_TYPE_END_OF_FILE: return TImageFault::EarlyEnd;
    case cHEX_TYPE_EXTENDED_SEGMENT_ADDRESS:
    case cHEX_TYPE_EXTENDED_LINEAR_ADDRESS: return TImageFault::ExtendedAddress;
    case cHEX_TYPE_START_SEGMENT_ADDRESS:
    case cHEX_TYPE_START_LINEAR_ADDRESS: return TImageFault::None;
    default: return TImageFault::UnknownType;
  }
}

// The lines before the last, in order: each by itself, and each data record
// against those before it. A record that shares a byte with a new one
// starts less than a record's length away from it, below or above; the
// first kept record from that distance below tells whether there is one.
// Lines that are all start address records write nothing: such an image has
// no records, as the end-of-file record alone has none.
TImageCheck CheckRecords(std::int32_t source, std::int32_t last) {
  std::map<std::uint32_t, std::int32_t> records;  // address -> line index
  THexRecord record{};
  for (std::int32_t i = 0; i < last; ++i) {
    std::string line = GetFirmwareLine(source, i);
    const TImageFault fault = CheckRecord(line, record);
    if (fault != TImageFault::None) return {fault, i, std::move(line)};
    if (record[cHEX_TYPE] != cHEX_TYPE_DATA) continue;
    const std::uint32_t address = RecordAddress(record);
    const std::uint32_t from = address >= cRECORD_SPAN - 1 ? address - (cRECORD_SPAN - 1) : 0;
    const auto near = records.lower_bound(from);
    if (near == records.end() || near->first >= address + cRECORD_SPAN) {
      records.emplace(address, i);
      continue;
    }
    // The same record again writes the same bytes again.
    if (near->first == address && GetFirmwareLine(source, near->second) == line) continue;
    const TImageFault clash = near->first == address ? TImageFault::SameAddress : TImageFault::Overlap;
    return {clash, i, std::move(line), near->second};
  }
  if (records.empty()) return {TImageFault::NoRecords, last, GetFirmwareLine(source, last)};
  return {};
}

// The fault's lines as the file numbers them, when the source is the loaded
// file and its numbers are in step with its lines.
void NumberLines(std::int32_t source, TImageCheck& check) {
  if (source != cFW_FILE || FileLineNumbers.size() != FileLines.size()) return;
  const auto number = [](std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < FileLineNumbers.size()
               ? FileLineNumbers[static_cast<std::size_t>(index)]
               : 0;
  };
  check.iFileLine = number(check.iLine);
  check.iOtherFileLine = number(check.iOtherLine);
}

// "line 12" as the file numbers it, else "HEX line 3" by the index.
std::string LineName(std::int32_t index, std::int32_t fileLine) {
  return fileLine > 0 ? "line " + std::to_string(fileLine) : "HEX line " + std::to_string(index);
}

}  // namespace

TImageFault CheckHexLine(std::string_view line) {
  THexRecord record{};
  return CheckRecord(line, record);
}

TImageCheck CheckFirmwareImage(std::int32_t source) {
  std::string line;
  std::int32_t last = 0;
  TBl3FileHeader header;
  if (!FirmwareQuery(source, cFWQ_LAST_LINE, 0, line, last, header) || last < 0) {
    return {TImageFault::NoRecords, cNO_LINES, {}};
  }
  TImageCheck check;
  line = GetFirmwareLine(source, last);
  if (line != cHEX_END_OF_FILE) {
    check = {TImageFault::LastLine, last, std::move(line)};
  } else if (last == 0) {
    check = {TImageFault::NoRecords, last, std::move(line)};
  } else {
    check = CheckRecords(source, last);
  }
  NumberLines(source, check);
  return check;
}

bool IsLastLineFault(TImageFault fault) { return fault == TImageFault::NoRecords || fault == TImageFault::LastLine; }

std::string ImageCheckText(const TImageCheck& check) {
  const std::string sLine = LineName(check.iLine, check.iFileLine) + " " + Quoted(check.sLine);
  const std::string sOther = LineName(check.iOtherLine, check.iOtherFileLine);
  THexRecord record{};
  ParseHexLine(check.sLine, record);
  switch (check.fault) {
    case TImageFault::None: return {};
    case TImageFault::NoRecords:
      return check.iLine < 0 ? "it holds no HEX lines" : "it holds no data records before the end-of-file record";
    case TImageFault::LastLine:
      return sLine + " is the last line but not the end-of-file record \"" + std::string(cHEX_END_OF_FILE) + "\"";
    case TImageFault::NotARecord: return sLine + " is not a valid record: " + std::string(WhyNotARecord(check.sLine));
    case TImageFault::DataCount:
      return sLine + " is a data record of " + std::to_string(record[cHEX_COUNT]) + " bytes; only data records of " +
             std::to_string(cIMAGE_RECORD_BYTES) + " bytes can be sent";
    case TImageFault::ExtendedAddress:
      return sLine + " is an extended address record (type " + TwoHexDigits(record[cHEX_TYPE]) +
             "); only 16-bit addresses can be sent";
    case TImageFault::EarlyEnd: return sLine + " is an end-of-file record before the last line";
    case TImageFault::UnknownType:
      return sLine + " has record type " + TwoHexDigits(record[cHEX_TYPE]) + ", which Intel HEX does not define";
    case TImageFault::PastEnd:
      return sLine + " at address " + FourHexDigits(RecordAddress(record)) + " runs past the last address FFFF";
    case TImageFault::SameAddress:
      return sLine + " is for address " + FourHexDigits(RecordAddress(record)) + " again, with other data than " +
             sOther;
    case TImageFault::Overlap:
      return sLine + " at address " + FourHexDigits(RecordAddress(record)) + " overlaps the record of " + sOther;
  }
  return {};
}

}  // namespace vortel
