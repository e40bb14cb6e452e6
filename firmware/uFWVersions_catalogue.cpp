// The header record and the catalogue of firmware sources: the built-in
// images and the loaded file.
#include "firmware/uFWVersions.h"

#include <array>

#include "firmware/uFW_VORTEL_V1_04_PF3_PR3_BL2_0.h"
#include "firmware/uFW_VORTEL_V2_08_PF11_PR17_BL2_1.h"

namespace vortel {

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

// Source numbers start at 1 and the table at 0, so source 1 reads entry 0 and source 2 entry 1.
// The file source 0, cFW_NONE and 3 all give nullptr, so a caller has to deal with cFW_FILE before
// asking here.
const TBuiltInImage* BuiltInImage(std::int32_t source) {
  if (source < 1 || source > BuiltInImageCount()) return nullptr;
  return cBUILT_IN_IMAGES[static_cast<std::size_t>(source - 1)];
}

// The entry at index, refused like the file list refuses it.
template <typename TLines>
std::string LineAt(const TLines& lines, std::int32_t index) {
  // An empty list refuses every index, 0 included.
  if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) throw EListError(index);
  return std::string(lines[static_cast<std::size_t>(index)]);
}

// A list's last index; lists here hold far fewer than 2^31 lines (a loaded
// file is bounded by cFW_MAX_FILE_SIZE).
std::int32_t LastIndex(std::size_t size) { return static_cast<std::int32_t>(size) - 1; }

}  // namespace

TBl3FileHeader BuiltInHeader(const TBuiltInImage& image) {
  // Designated initializers have to follow the order in which TBl3FileHeader declares its fields;
  // a field moved there must move here too.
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
  // Only the three codes are preset: version, date and boot-loader fields keep what the caller had
  // in them. header must not be FileHeader itself, or these lines would overwrite its codes before
  // the cFWQ_HEADER case copies them.
  header.kvo_class = cCODE_UNKNOWN;
  header.kvo_platform = cCODE_UNKNOWN;
  header.kvo_print = cCODE_UNKNOWN;
  lastLine = 0;
  text.clear();

  // With other operations turned away here, the default branches of both switches below can only
  // mean cFWQ_LINE.
  if (operation != cFWQ_HEADER && operation != cFWQ_LAST_LINE && operation != cFWQ_LINE) return false;

  if (source == cFW_FILE) {
    switch (operation) {
      case cFWQ_HEADER: header = FileHeader; break;
      // An empty list gives 0 - 1 = -1 with a true result, which sets a loaded file without lines
      // apart from an unknown source (false, lastLine 0).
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

// A result of 0 can mean a single line or an unknown source. CheckFirmwareImage needs the
// difference and therefore calls FirmwareQuery directly.
std::int32_t GetFirmwareLastLine(std::int32_t source) {
  std::string text;
  std::int32_t lastLine = 0;
  TBl3FileHeader header;
  FirmwareQuery(source, cFWQ_LAST_LINE, 0, text, lastLine, header);
  return lastLine;
}

// For a known source a bad index lets EListError through to the caller; for an unknown one no
// index is looked at and the text is empty.
std::string GetFirmwareLine(std::int32_t source, std::int32_t lineIndex) {
  std::string text;
  std::int32_t lastLine = 0;
  TBl3FileHeader header;
  FirmwareQuery(source, cFWQ_LINE, lineIndex, text, lastLine, header);
  return text;
}

// The selection is read anew on each call, so this count and a later GetSelectedLine agree only
// while SelectedFirmware stays unchanged.
std::int32_t GetSelectedLastLine() { return GetFirmwareLastLine(SelectedFirmware.load()); }

std::string GetSelectedLine(std::int32_t lineIndex) { return GetFirmwareLine(SelectedFirmware.load(), lineIndex); }

bool IsPlaceholderImage(std::int32_t source) {
  const TBuiltInImage* image = BuiltInImage(source);
  return image != nullptr && image->placeholder;
}

}  // namespace vortel
