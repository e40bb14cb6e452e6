#include "firmware/uFWVersions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <span>
#include <utility>

#include "firmware/uFW_VORTEL_V1_04_PF3_PR3_BL2_0.h"
#include "firmware/uFW_VORTEL_V2_08_PF11_PR17_BL2_1.h"

namespace vortel {
namespace {

struct TCodeText {
  std::uint16_t code;
  std::string_view text;
};

// Tables are sorted by code so that a lookup is a binary search; checked at
// compile time below, since an out-of-order row would silently go missing.
constexpr bool IsStrictlySorted(std::span<const TCodeText> table) {
  return std::adjacent_find(table.begin(), table.end(),
                            [](const TCodeText& a, const TCodeText& b) { return a.code >= b.code; }) == table.end();
}

constexpr std::string_view Lookup(std::span<const TCodeText> table, std::uint16_t code) {
  const auto it = std::lower_bound(table.begin(), table.end(), code,
                                   [](const TCodeText& row, std::uint16_t key) { return row.code < key; });
  return (it != table.end() && it->code == code) ? it->text : cUNKNOWN_TEXT;
}

// The class whose model comes in variants told apart by the print.
constexpr std::uint16_t cCLASS_BY_PRINT = 26135;
constexpr std::uint16_t cPRINT_VARIANT_A = 38;
constexpr std::uint16_t cPRINT_VARIANT_B = 39;

// Every class except cCLASS_BY_PRINT; 26125 was never assigned.
constexpr auto cCLASS_TABLE = std::to_array<TCodeText>({
    {26000, "Prototype"},
    {26113, "VL-M113"},
    {26114, "VL-M114"},
    {26115, "VL-M115"},
    {26116, "VL-M116"},
    {26117, "VL-M117"},
    {26118, "VL-M118"},
    {26119, "VL-M119"},
    {26120, "VL-M120"},
    {26121, "VL-M121"},
    {cCLASS_SD_CONTROLLER, "SD controller"},
    {26123, "VL-M123"},
    {26124, "VL-M124"},
    {26126, "VL-M126"},
    {26127, "VL-M127"},
    {26128, "VL-M128"},
    {26129, "VL-M129"},
    {26130, "VL-M130"},
    {26131, "VL-M131"},
    {26132, "VL-M132"},
    {26133, "VL-M133"},
    {26134, "VL-M134"},
    {26136, "VL-M136"},
    {26137, "VL-M137"},
    {26138, "VL-M138"},
    {26139, "VL-M139"},
    {26140, "VL-M140"},
    {26141, "VL-M141"},
    {26142, "VL-M142"},
    {26143, "VL-M143"},
    {26144, "VL-M144"},
    {26145, "VL-M145"},
    {26146, "VL-M146"},
    {26147, "VL-M147"},
    {26148, "VL-M148"},
    {26149, "VL-M149"},
    {26150, "VL-M150"},
    {26151, "VL-M151"},
    {26152, "VL-M152"},
    {26153, "VL-M153"},
    {26154, "VL-M154"},
    {26155, "VL-M155"},
    {26156, "VL-M156"},
    {26157, "VL-M157"},
    {51200, "BL"},
    {51201, "BL2"},
    {51202, "BL3"},
});

constexpr auto cPLATFORM_TABLE = std::to_array<TCodeText>({
    {0, "PF-00 core"},
    {1, "PF-01 core"},
    {2, "PF-02 core"},
    {3, "PF-03 core"},
    {4, "PF-03 core, RM-A radio"},
    {5, "PF-03 core, RM-B radio"},
    {6, "PF-04 core"},
    {7, "PF-04 core, RM-A radio"},
    {8, "PF-04 core, RM-B radio"},
    {9, "PF-04 core, RM-C radio"},
    {10, "PF-05 core"},
    {11, "PF-05 core, RM-A radio"},
    {12, "PF-05 core, RM-B radio"},
    {13, "PF-05 core, RM-C radio"},
    {14, "PF-06 core"},
    {15, "PF-06 core, RM-C radio"},
    {16, "PF-06 core, RM-D radio"},
    {17, "PF-07 core"},
    {18, "PF-07 core, RM-D radio"},
    {19, "PF-08 core"},
    {0xFFFE, "PF-generic"},
});

constexpr auto cPRINT_TABLE = std::to_array<TCodeText>({
    {0, "Board R00"},  {1, "Board R01"},  {2, "Board R02"},  {3, "Board R03"},  {4, "Board R04"},  {5, "Board R05"},
    {6, "Board R06"},  {7, "Board R07"},  {8, "Board R08"},  {9, "Board R09"},  {10, "Board R10"}, {11, "Board R11"},
    {12, "Board R12"}, {13, "Board R13"}, {14, "Board R14"}, {15, "Board R15"}, {16, "Board R16"}, {17, "Board R17"},
    {18, "Board R18"}, {19, "Board R19"}, {20, "Board R20"}, {21, "Board R21"}, {22, "Board R22"}, {23, "Board R23"},
    {24, "Board R24"}, {25, "Board R25"}, {26, "Board R26"}, {27, "Board R27"}, {28, "Board R28"}, {29, "Board R29"},
    {30, "Board R30"}, {31, "Board R31"}, {32, "Board R32"}, {33, "Board R33"}, {34, "Board R34"}, {35, "Board R35"},
    {36, "Board R36"}, {37, "Board R37"}, {38, "Board R38"}, {39, "Board R39"}, {40, "Board R40"},
});

static_assert(IsStrictlySorted(cCLASS_TABLE));
static_assert(IsStrictlySorted(cPLATFORM_TABLE));
static_assert(IsStrictlySorted(cPRINT_TABLE));
static_assert(Lookup(cCLASS_TABLE, cCLASS_BY_PRINT) == cUNKNOWN_TEXT, "named by print only");

}  // namespace

std::string_view DeviceClassText(std::uint16_t classCode, std::uint16_t printCode) {
  if (classCode == cCLASS_BY_PRINT) {
    switch (printCode) {
      case cPRINT_VARIANT_A: return "VL-M135-A";
      case cPRINT_VARIANT_B: return "VL-M135-B";
      default: return "VL-M135";
    }
  }
  return Lookup(cCLASS_TABLE, classCode);
}

std::string_view PlatformText(std::uint16_t platformCode) { return Lookup(cPLATFORM_TABLE, platformCode); }

std::string_view PrintText(std::uint16_t printCode) { return Lookup(cPRINT_TABLE, printCode); }

std::uint16_t CheckedPlatform(std::uint16_t platformCode) {
  return PlatformText(platformCode) == cUNKNOWN_TEXT ? cCODE_UNKNOWN : platformCode;
}

std::uint16_t CheckedPrint(std::uint16_t printCode) {
  return PrintText(printCode) == cUNKNOWN_TEXT ? cCODE_UNKNOWN : printCode;
}

// ---------------------------------------------------------------------------
// Header record and catalogue

std::atomic<std::int32_t> SelectedFirmware{cFW_NONE};
TFileLines FileLines;
TBl3FileHeader FileHeader;
std::vector<std::int32_t> FileLineNumbers;

namespace {

// Sources 1 .. BuiltInImageCount(), in that order.
constexpr std::array<const TBuiltInImage*, BuiltInImageCount()> cBUILT_IN_IMAGES = {
    &uFW_VORTEL_V1_04_PF3_PR3_BL2_0::cIMAGE,
    &uFW_VORTEL_V2_08_PF11_PR17_BL2_1::cIMAGE,
};

const TBuiltInImage* BuiltInImage(std::int32_t source) {
  if (source < 1 || source > BuiltInImageCount()) return nullptr;
  return cBUILT_IN_IMAGES[static_cast<std::size_t>(source - 1)];
}

// The entry at index, refused like the file list refuses it.
template <typename TLines>
std::string LineAt(const TLines& lines, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) throw EListError(index);
  return std::string(lines[static_cast<std::size_t>(index)]);
}

// A list's last index; lists here hold far fewer than 2^31 lines (a loaded
// file is bounded by cFW_MAX_FILE_SIZE).
std::int32_t LastIndex(std::size_t size) { return static_cast<std::int32_t>(size) - 1; }

// Line lineIndex of a source; empty for an unknown source.
std::string FirmwareLine(std::int32_t source, std::int32_t lineIndex) {
  std::string text;
  std::int32_t lastLine = 0;
  TBl3FileHeader header;
  FirmwareQuery(source, cFWQ_LINE, lineIndex, text, lastLine, header);
  return text;
}

}  // namespace

TBl3FileHeader BuiltInHeader(const TBuiltInImage& image) {
  return TBl3FileHeader{
      .kvo_class = image.kvo_class,
      .kvo_verH = image.kvo_verH,
      .kvo_verL = image.kvo_verL,
      .kvo_platform = image.kvo_platform,
      .kvo_print = image.kvo_print,
      .kvo_date = std::string(image.kvo_date),
      .kvo_bl = image.kvo_bl,
      .kvo_bl_ver = image.kvo_bl_ver,
  };
}

EListError::EListError(std::int32_t index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

bool FirmwareQuery(std::int32_t source, std::int32_t operation, std::int32_t lineIndex, std::string& text,
                   std::int32_t& lastLine, TBl3FileHeader& header) {
  header.kvo_class = cCODE_UNKNOWN;
  header.kvo_platform = cCODE_UNKNOWN;
  header.kvo_print = cCODE_UNKNOWN;
  lastLine = 0;
  text.clear();

  if (operation != cFWQ_HEADER && operation != cFWQ_LAST_LINE && operation != cFWQ_LINE) return false;

  if (source == cFW_FILE) {
    switch (operation) {
      case cFWQ_HEADER: header = FileHeader; break;
      case cFWQ_LAST_LINE: lastLine = LastIndex(FileLines.size()); break;
      default: text = LineAt(FileLines, lineIndex); break;
    }
    return true;
  }

  const TBuiltInImage* image = BuiltInImage(source);
  if (image == nullptr) return false;
  switch (operation) {
    case cFWQ_HEADER: header = BuiltInHeader(*image); break;
    case cFWQ_LAST_LINE: lastLine = LastIndex(image->lines.size()); break;
    default: text = LineAt(image->lines, lineIndex); break;
  }
  return true;
}

TBl3FileHeader GetFirmwareHeader(std::int32_t source) {
  std::string text;
  std::int32_t lastLine = 0;
  TBl3FileHeader header;
  FirmwareQuery(source, cFWQ_HEADER, 0, text, lastLine, header);
  return header;
}

std::int32_t GetFirmwareLastLine(std::int32_t source) {
  std::string text;
  std::int32_t lastLine = 0;
  TBl3FileHeader header;
  FirmwareQuery(source, cFWQ_LAST_LINE, 0, text, lastLine, header);
  return lastLine;
}

std::int32_t GetSelectedLastLine() { return GetFirmwareLastLine(SelectedFirmware.load()); }

std::string GetSelectedLine(std::int32_t lineIndex) { return FirmwareLine(SelectedFirmware.load(), lineIndex); }

bool IsPlaceholderImage(std::int32_t source) {
  const TBuiltInImage* image = BuiltInImage(source);
  return image != nullptr && image->placeholder;
}

// ---------------------------------------------------------------------------
// Firmware file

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
constexpr std::size_t cREAD_CHUNK = 64 * 1024;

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

EConvertError::EConvertError(TText text) : std::runtime_error(text.sText) {}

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
    const bool bKeyValue = line.find(cKEY_SEPARATOR) != std::string::npos && !line.starts_with(cHEX_START_CODE);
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
                                   : "the boot loader generation is neither \"2\" nor \"3\"";
    return sWhich + "; only images for generation 2 can be sent" + HeaderPlace(&TBl3FileHeader::kvo_bl);
  }
  if (bCheckClass && header.kvo_class != cCLASS_SD_CONTROLLER) {
    return "the image is for class " + std::to_string(header.kvo_class) + " (" +
           std::string(DeviceClassText(header.kvo_class, header.kvo_print)) + "), not for the SD controller (" +
           std::to_string(cCLASS_SD_CONTROLLER) + ")" + HeaderPlace(&TBl3FileHeader::kvo_class);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Image check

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
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value & 0xFFFF));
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
    if (byte >= 0x20 && byte < 0x7F) {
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

// Why the HEX codec refuses a line, along the codec's own rules; only asked
// about a line that ParseHexLine refused.
std::string_view WhyNotARecord(std::string_view line) {
  if (line.empty()) return "it is empty";
  if (line.front() != cHEX_START_CODE) return "it does not start with ':'";
  if (std::any_of(line.begin(), line.end(), IsLowerHexDigit)) return "it has lower-case hex digits";
  std::uint8_t high = 0;
  std::uint8_t low = 0;
  if (line.size() < 3 || !HexDigitValue(line[1], high) || !HexDigitValue(line[2], low)) {
    return line.size() < cHEX_MIN_LINE_LENGTH ? "it is too short for a record"
                                              : "its byte count is not two hex digits";
  }
  const std::size_t count = static_cast<std::size_t>(high * 16U + low);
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
TImageCheck CheckRecords(std::int32_t source, std::int32_t last) {
  std::map<std::uint32_t, std::int32_t> records;  // address -> line index
  THexRecord record{};
  for (std::int32_t i = 0; i < last; ++i) {
    std::string line = FirmwareLine(source, i);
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
    if (near->first == address && FirmwareLine(source, near->second) == line) continue;
    const TImageFault clash = near->first == address ? TImageFault::SameAddress : TImageFault::Overlap;
    return {clash, i, std::move(line), near->second};
  }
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
  line = FirmwareLine(source, last);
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
      return check.iLine < 0 ? "it holds no HEX lines" : "it holds no records before the end-of-file record";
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
