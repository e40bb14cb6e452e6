// The firmware file reader: header lines, then HEX lines.
#include "firmware/uFWVersions.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <utility>

namespace vortel {

namespace {

constexpr char cKEY_SEPARATOR = '=';
constexpr char cBLANK = ' ';
// What a Windows editor may put before the first key of a UTF-8 file.
constexpr std::string_view cUTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view cBL_GENERATION_2_TEXT = "2";
constexpr std::string_view cBL_GENERATION_3_TEXT = "3";
constexpr unsigned cDECIMAL = 10;
constexpr unsigned cHEXADECIMAL = 16;
// Largest magnitudes: decimal within the signed 32-bit range, hexadecimal
// with all 32 bits.
constexpr std::uint64_t cMAX_DECIMAL = 0x7FFFFFFF;
constexpr std::uint64_t cMAX_NEGATIVE_DECIMAL = 0x80000000;
constexpr std::uint64_t cMAX_HEXADECIMAL = 0xFFFFFFFF;
constexpr std::size_t cREAD_CHUNK = std::size_t{64} * 1024;

enum class TConversion { Generation, Integer, Text };

struct THeaderRow {
  std::string_view key;
  TConversion conversion;
  std::uint16_t TBl3FileHeader::*field;  // null for the text row
};

// The header lines in the order in which they stand in the file.
constexpr std::array<THeaderRow, 8> cHEADER_ROWS = {{
    {"bootloader", TConversion::Generation, &TBl3FileHeader::kvo_bl},
    {"bootloader version", TConversion::Integer, &TBl3FileHeader::kvo_bl_ver},
    {"class", TConversion::Integer, &TBl3FileHeader::kvo_class},
    {"versionH", TConversion::Integer, &TBl3FileHeader::kvo_verH},
    {"versionL", TConversion::Integer, &TBl3FileHeader::kvo_verL},
    {"platform", TConversion::Integer, &TBl3FileHeader::kvo_platform},
    {"print", TConversion::Integer, &TBl3FileHeader::kvo_print},
    {"date", TConversion::Text, nullptr},
}};

// " (line 3, class)": where a header row stands, for a message.
std::string HeaderPlace(std::size_t lineNumber, std::string_view key) {
  std::string text = " (line ";
  text.append(std::to_string(lineNumber)).append(", ").append(key).append(")");
  return text;
}

// The same by the row's field.
std::string HeaderPlace(std::uint16_t TBl3FileHeader::*field) {
  for (std::size_t i = 0; i < cHEADER_ROWS.size(); ++i)
    if (cHEADER_ROWS[i].field == field) return HeaderPlace(i + 1, cHEADER_ROWS[i].key);
  return {};
}

void SkipByteOrderMark(std::string& text) {
  if (text.starts_with(cUTF8_BOM)) text.erase(0, cUTF8_BOM.size());
}

bool DigitValue(char ch, unsigned base, unsigned& value) {
  if (ch >= '0' && ch <= '9') {
    value = static_cast<unsigned>(ch - '0');
  } else if (base == cHEXADECIMAL && ch >= 'A' && ch <= 'F') {
    value = static_cast<unsigned>(ch - 'A' + 10);
  } else if (base == cHEXADECIMAL && ch >= 'a' && ch <= 'f') {
    value = static_cast<unsigned>(ch - 'a' + 10);
  } else {
    return false;
  }
  return true;
}

bool IsHexMark(char ch) { return ch == '$' || ch == 'x' || ch == 'X'; }

std::uint16_t Generation(std::string_view value) {
  if (value == cBL_GENERATION_2_TEXT) return cBL_GENERATION_2;
  if (value == cBL_GENERATION_3_TEXT) return cBL_GENERATION_3;
  return cCODE_UNKNOWN;
}

// File names go into messages as UTF-8, whatever the platform's own form.
std::string PathText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  std::string text;
  text.reserve(utf8.size());
  for (const char8_t ch : utf8) text += static_cast<char>(ch);
  return text;
}

[[noreturn]] void CannotOpen(const std::filesystem::path& fileName, const std::string& sReason) {
  throw EFileError("Cannot open the firmware file '" + PathText(fileName) + "': " + sReason, sReason);
}

// Only a regular file is opened: a folder or a device would read as an
// endless or empty stream, and opening a pipe would wait for a writer.
std::ifstream OpenForReading(const std::filesystem::path& fileName) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(fileName, error);
  if (status.type() == fs::file_type::not_found) CannotOpen(fileName, "the file does not exist");
  if (error) CannotOpen(fileName, error.message());
  if (fs::is_directory(status)) CannotOpen(fileName, "it is a folder");
  if (!fs::is_regular_file(status)) CannotOpen(fileName, "it is not a regular file");
  std::ifstream file(fileName, std::ios::binary);
  if (!file.is_open()) CannotOpen(fileName, "it cannot be opened for reading");
  return file;
}

// Reads the next line without its end (LF or CR LF); at the end of the
// stream the line is empty. Holds at most maxLength characters and a CR in
// memory, whatever the stream holds.
void ReadHeaderLine(std::istream& file, std::string& line, std::size_t maxLength, std::size_t lineNumber) {
  line.clear();
  bool ended = false;
  char ch = 0;
  while (file.get(ch)) {
    if (ch == '\n') {
      ended = true;
      break;
    }
    line += ch;
    if (line.size() > maxLength + 1) break;
  }
  if (file.bad()) throw EFileError("The firmware header cannot be read");
  if (ended && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > maxLength) {
    throw EFileError("Line " + std::to_string(lineNumber) + " of the firmware header is longer than " +
                     std::to_string(maxLength) + " characters");
  }
}

// Splits text at LF, dropping a CR right before it. A break after the last
// line adds no empty line.
TFileLines SplitLines(std::string_view text) {
  TFileLines lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

[[noreturn]] void TooLarge(const std::filesystem::path& fileName) {
  const std::string sLimit = " is larger than " + std::to_string(cFW_MAX_FILE_SIZE) + " bytes";
  throw EFileError("The firmware file '" + PathText(fileName) + "'" + sLimit, "the file" + sLimit);
}

[[noreturn]] void CannotRead(const std::filesystem::path& fileName, const std::string& sDetail) {
  const std::string sColon = sDetail.empty() ? "" : ": " + sDetail;
  throw EFileError("Cannot read the firmware file '" + PathText(fileName) + "'" + sColon,
                   "the file cannot be read" + sColon);
}

// Every line of the file, unchanged. The size is checked before anything is
// read, and the read stops past the limit should the file have grown since.
TFileLines LoadLines(const std::filesystem::path& fileName) {
  std::ifstream file = OpenForReading(fileName);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(fileName, error);
  if (error) CannotRead(fileName, error.message());
  if (size > cFW_MAX_FILE_SIZE) TooLarge(fileName);

  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  std::string chunk(cREAD_CHUNK, '\0');
  while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0) {
    text.append(chunk, 0, static_cast<std::size_t>(file.gcount()));
    if (text.size() > cFW_MAX_FILE_SIZE) TooLarge(fileName);
  }
  if (file.bad()) CannotRead(fileName, "");
  SkipByteOrderMark(text);
  return SplitLines(text);
}

}  // namespace

namespace {

// The value goes in as a C string would, up to a NUL, so that the whole
// message survives what(). Built by appending: GCC 12 at -O3 warns falsely
// about a string literal + std::string here.
std::string ConvertErrorText(std::string_view value) {
  std::string text = "'";
  text.append(value.substr(0, value.find('\0')));
  text.append("' is not a valid integer value");
  return text;
}

// Where the value stood, after the text above: " (line 3, class)".
std::string ConvertErrorText(std::string_view value, std::size_t lineNumber, std::string_view key) {
  return ConvertErrorText(value) + HeaderPlace(lineNumber, key);
}

}  // namespace

EConvertError::EConvertError(std::string_view value) : std::runtime_error(ConvertErrorText(value)) {}

EConvertError::EConvertError(std::string_view value, std::size_t lineNumber, std::string_view key)
    : std::runtime_error(ConvertErrorText(value, lineNumber, key)) {}

EConvertError::EConvertError(const TText& text) : std::runtime_error(text.sText) {}

EConvertError EConvertError::OutOfRange(std::string_view value, std::size_t lineNumber, std::string_view key) {
  // The value converted, so it holds no NUL.
  std::string text = "'";
  text.append(value).append("' is outside ").append(std::to_string(cHEADER_NUMBER_MIN));
  text.append(" to ").append(std::to_string(cHEADER_NUMBER_MAX)).append(HeaderPlace(lineNumber, key));
  return EConvertError(TText{std::move(text)});
}

EFileError::EFileError(const std::string& sReason) : std::runtime_error(sReason), FsReason(sReason) {}

EFileError::EFileError(const std::string& sText, std::string sReason)
    : std::runtime_error(sText), FsReason(std::move(sReason)) {}

std::int32_t StrToInt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == cBLANK) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  unsigned base = cDECIMAL;
  if (pos < text.size() && IsHexMark(text[pos])) {
    base = cHEXADECIMAL;
    ++pos;
  } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    base = cHEXADECIMAL;
    pos += 2;
  }
  if (pos == text.size()) throw EConvertError(text);

  const std::uint64_t limit = base == cHEXADECIMAL ? cMAX_HEXADECIMAL
                              : negative           ? cMAX_NEGATIVE_DECIMAL
                                                   : cMAX_DECIMAL;
  std::uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    unsigned digit = 0;
    if (!DigitValue(text[pos], base, digit)) throw EConvertError(text);
    magnitude = magnitude * base + digit;
    if (magnitude > limit) throw EConvertError(text);
  }
  // Two's complement throughout, so that "-$1" and "$FFFFFFFF" agree.
  auto bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0U - bits;
  return static_cast<std::int32_t>(bits);
}

std::string ValueOfKey(std::string_view line, std::string_view key) {
  const std::size_t separator = line.find(cKEY_SEPARATOR);
  if (separator == std::string_view::npos || line.substr(0, separator) != key) return {};
  return std::string(line.substr(separator + 1));
}

namespace {

// StrToInt, with the line and key of a value that does not convert or lies
// outside what a header field takes.
std::int32_t HeaderInteger(std::string_view value, std::size_t lineNumber, std::string_view key) {
  std::int32_t number = 0;
  try {
    number = StrToInt(value);
  } catch (const EConvertError&) {
    throw EConvertError(value, lineNumber, key);
  }
  if (number < cHEADER_NUMBER_MIN || number > cHEADER_NUMBER_MAX)
    throw EConvertError::OutOfRange(value, lineNumber, key);
  return number;
}

}  // namespace

bool ReadBl3Header(std::istream& file, TBl3FileHeader& header) {
  std::string line;
  std::size_t lineNumber = 0;
  for (const THeaderRow& row : cHEADER_ROWS) {
    ReadHeaderLine(file, line, cFW_MAX_HEADER_LINE, ++lineNumber);
    if (lineNumber == 1) SkipByteOrderMark(line);
    std::string value = ValueOfKey(line, row.key);
    switch (row.conversion) {
      case TConversion::Generation: header.*row.field = Generation(value); break;
      case TConversion::Integer: header.*row.field = Low16(HeaderInteger(value, lineNumber, row.key)); break;
      case TConversion::Text: header.kvo_date = std::move(value); break;
    }
  }
  return true;
}

std::string WriteBl3Header(const TBl3FileHeader& header) {
  std::string text;
  for (const THeaderRow& row : cHEADER_ROWS) {
    text += row.key;
    text += cKEY_SEPARATOR;
    text += row.conversion == TConversion::Text ? header.kvo_date : std::to_string(header.*row.field);
    text += cFW_LINE_END;
  }
  return text;
}

void ReadFirmwareHeader(const std::filesystem::path& fileName) {
  std::ifstream file = OpenForReading(fileName);
  ReadBl3Header(file, FileHeader);
}

namespace {

// Characters of a record's line after its ':': two hex digits for each of
// count, address (two bytes), type and checksum, two more for each data
// byte.
constexpr std::size_t cMARKLESS_MIN_LENGTH = cHEX_MIN_LINE_LENGTH - 1;
constexpr std::size_t cMARKLESS_MAX_LENGTH = cHEX_MAX_LINE_LENGTH - 1;

bool IsHexDigitOrSeparator(char ch) {
  std::uint8_t value = 0;
  return ch == cKEY_SEPARATOR || HexDigitValue(ch, value);
}

// Whether text, the characters after a record's ':', has a record's shape:
// upper-case hex digits, one of which may be the '=', and the length that
// the byte count of its first two digits needs. With the '=' in the byte
// count, any length a record of 0 to cHEX_MAX_DATA bytes has will do.
bool HasRecordShape(std::string_view text) {
  if (text.size() < cMARKLESS_MIN_LENGTH || text.size() > cMARKLESS_MAX_LENGTH || text.size() % 2 != 0) return false;
  if (!std::all_of(text.begin(), text.end(), IsHexDigitOrSeparator)) return false;
  std::uint8_t high = 0;
  std::uint8_t low = 0;
  if (!HexDigitValue(text[0], high) || !HexDigitValue(text[1], low)) return true;
  return text.size() == cMARKLESS_MIN_LENGTH + 2 * (std::size_t{high} * 16 + low);
}

}  // namespace

// A HEX line that lost its ':' and holds a '=', for this reader: a line
// that does not start with ':', holds exactly one '=', and is either a
// record's characters after its ':' with the '=' in place of one of them
// (the ':' gone), or the '=' in place of the ':' followed by a record's
// characters; each of the shape HasRecordShape gives. Such a line is
// damage, never a remark: no header key is made of hex digits, and a
// remark would have to be, of exactly a record's length.
bool IsHexLineWithoutMark(std::string_view line) {
  if (line.empty() || line.front() == cHEX_START_CODE || std::count(line.begin(), line.end(), cKEY_SEPARATOR) != 1)
    return false;
  if (HasRecordShape(line)) return true;
  return line.front() == cKEY_SEPARATOR && HasRecordShape(line.substr(1));
}

bool LoadFirmwareFile(const std::filesystem::path& fileName, std::string* psError) {
  FileLines.clear();
  FileLineNumbers.clear();
  try {
    ReadFirmwareHeader(fileName);
  } catch (const EConvertError& error) {
    if (psError != nullptr) *psError = error.what();
    return false;
  } catch (const EFileError& error) {
    if (psError != nullptr) *psError = error.Reason();
    return false;
  }

  const TFileLines lines = LoadLines(fileName);
  TFileLines kept;
  std::vector<std::int32_t> numbers;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool bKeyValue = line.find(cKEY_SEPARATOR) != std::string::npos && !line.starts_with(cHEX_START_CODE) &&
                           !IsHexLineWithoutMark(line);
    if (bKeyValue) continue;
    kept.push_back(line);
    numbers.push_back(static_cast<std::int32_t>(i + 1));
  }
  FileLines = std::move(kept);
  FileLineNumbers = std::move(numbers);
  SelectedFirmware = cFW_FILE;
  return true;
}

std::string CheckFileHeader(const TBl3FileHeader& header, bool bCheckClass) {
  if (header.kvo_bl != cBL_GENERATION_2) {
    const std::string sWhich = header.kvo_bl == cBL_GENERATION_3
                                   ? "the image is for boot loader generation 3"
                                   : R"(the boot loader generation is neither "2" nor "3")";
    return sWhich + "; only images for generation 2 can be sent" + HeaderPlace(&TBl3FileHeader::kvo_bl);
  }
  if (bCheckClass && header.kvo_class != cCLASS_SD_CONTROLLER) {
    return "the image is for class " + std::to_string(header.kvo_class) + " (" +
           std::string(DeviceClassText(header.kvo_class, header.kvo_print)) + "), not for the SD controller (" +
           std::to_string(cCLASS_SD_CONTROLLER) + ")" + HeaderPlace(&TBl3FileHeader::kvo_class);
  }
  return {};
}

}  // namespace vortel
