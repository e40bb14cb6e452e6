// The firmware images this tool can send and the names of the codes a logger
// reports about itself.
//
// Catalogue: every image is described by a TBl3FileHeader and consists of an
// ordered list of Intel HEX lines. There are three sources: the firmware file
// the user loaded (0) and the two images built into the program (1 and 2).
// SelectedFirmware says which source the current update uses. Everything
// else reaches images through FirmwareQuery and its wrappers.
//
// Firmware file: eight key=value header lines, in a fixed order, followed by
// the image's HEX lines (see ReadBl3Header and LoadFirmwareFile).
//
// Naming tables: a device class, the platform it is built on and the print
// (board revision) it carries. The texts are short single lines meant for
// display; a code we do not know reads as cUNKNOWN_TEXT.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/uFWImage.h"
#include "firmware/uFlash.h"

namespace vortel {

// ---------------------------------------------------------------------------
// Naming tables

// The device class of the SD controller this tool updates.
inline constexpr std::uint16_t cCLASS_SD_CONTROLLER = 26122;
// Stands for a class, platform or print code we do not know.
inline constexpr std::uint16_t cCODE_UNKNOWN = 0xFFFF;
inline constexpr std::string_view cUNKNOWN_TEXT = "?";

// The print code matters only for the one class whose name depends on it.
std::string_view DeviceClassText(std::uint16_t classCode, std::uint16_t printCode);
std::string_view PlatformText(std::uint16_t platformCode);
std::string_view PrintText(std::uint16_t printCode);

// The code itself when it has a name, else cCODE_UNKNOWN.
std::uint16_t CheckedPlatform(std::uint16_t platformCode);
std::uint16_t CheckedPrint(std::uint16_t printCode);

// ---------------------------------------------------------------------------
// Header record

// Describes one firmware image. A plain value: a copy owns its own date.
// Numbers written from a negative value hold its 16-bit two's complement.
struct TBl3FileHeader {
  std::uint16_t kvo_class = 0;  // device class the image is made for
  std::uint16_t kvo_verH = 0;   // firmware version, major part
  std::uint16_t kvo_verL = 0;   // minor part, shown with two digits: 2.08
  std::uint16_t kvo_platform = 0;
  std::uint16_t kvo_print = 0;
  std::string kvo_date;          // build date as free text
  std::uint16_t kvo_bl = 0;      // boot-loader generation: 2, 3 or cCODE_UNKNOWN
  std::uint16_t kvo_bl_ver = 0;  // boot-loader version, shown as generation.version

  bool operator==(const TBl3FileHeader&) const = default;
};

// The boot-loader generations a header can name. Images for generation 2
// are the ones the update sends.
inline constexpr std::uint16_t cBL_GENERATION_2 = 2;
inline constexpr std::uint16_t cBL_GENERATION_3 = 3;

// The low 16 bits of a 32-bit value, as device codes keep them: a header's
// number (-2 is 0xFFFE), a notification's 16-bit payload.
constexpr std::uint16_t Low16(std::int32_t value) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value));
}

// The header of a built-in image as a record.
TBl3FileHeader BuiltInHeader(const TBuiltInImage& image);

// ---------------------------------------------------------------------------
// Catalogue

// Firmware source indices.
inline constexpr std::int32_t cFW_NONE = -1;
inline constexpr std::int32_t cFW_FILE = 0;   // FileHeader and FileLines
inline constexpr std::int32_t cFW_V1_04 = 1;  // uFW_VORTEL_V1_04_PF3_PR3_BL2_0
inline constexpr std::int32_t cFW_V2_08 = 2;  // uFW_VORTEL_V2_08_PF11_PR17_BL2_1

// FirmwareQuery operations.
inline constexpr std::int32_t cFWQ_HEADER = 0;
inline constexpr std::int32_t cFWQ_LAST_LINE = 1;
inline constexpr std::int32_t cFWQ_LINE = 2;

// The end-of-file record, the last line of every usable image.
inline constexpr std::string_view cHEX_END_OF_FILE = ":00000001FF";

// Built-in images are the sources 1 to BuiltInImageCount().
constexpr std::int32_t BuiltInImageCount() { return 2; }

// The source the current update uses; cFW_NONE at start. During a run only
// the worker writes it; the window reads it for notifications posted after
// the write, so an atomic without further ordering suffices.
extern std::atomic<std::int32_t> SelectedFirmware;
// The HEX lines of the loaded firmware file, and its header. Written only
// while no run is active: the worker asks for the selected source anew for
// every line.
using TFileLines = std::vector<std::string>;
extern TFileLines FileLines;
extern TBl3FileHeader FileHeader;
// Where each line of FileLines stands in its file, numbered from 1 as an
// editor numbers lines (header lines counted), for the messages about a
// file. Written with FileLines by LoadFirmwareFile; FileLines set otherwise
// (as the tests do) leaves it out of step, and the messages then number the
// HEX lines from 0 instead.
extern std::vector<std::int32_t> FileLineNumbers;

// A line index outside 0 to the last line index of a source.
class EListError : public std::out_of_range {
 public:
  explicit EListError(std::int32_t index);
};

// Asks one source for one thing. Before looking at the source it sets
// kvo_class, kvo_platform and kvo_print of header to cCODE_UNKNOWN, lastLine
// to 0 and text to empty; an output the operation does not write keeps these.
// True for sources 0..2 with operations 0..2, false (outputs as preset) for
// any other source or operation. A line index out of range raises EListError.
bool FirmwareQuery(std::int32_t source, std::int32_t operation, std::int32_t lineIndex, std::string& text,
                   std::int32_t& lastLine, TBl3FileHeader& header);

// The wrappers give the query fresh outputs and ignore its result, so an
// unknown source yields the presets: a header with unknown class, platform
// and print; last line 0; empty text.
TBl3FileHeader GetFirmwareHeader(std::int32_t source);
// -1 for a loaded file without lines.
std::int32_t GetFirmwareLastLine(std::int32_t source);
std::int32_t GetSelectedLastLine();
std::string GetFirmwareLine(std::int32_t source, std::int32_t lineIndex);
std::string GetSelectedLine(std::int32_t lineIndex);

// True for a built-in image generated from a placeholder firmware file (a
// fixed pattern standing in for the firmware); false for every other source.
bool IsPlaceholderImage(std::int32_t source);

// ---------------------------------------------------------------------------
// Image check
//
// An image goes to the controller whole or not at all. The update sends
// only data records of cIMAGE_RECORD_BYTES bytes, each to the 16-bit address
// it names, and ends with the end-of-file record; it checks every line
// before its begin request, and the front ends check a firmware file when
// they load it, so that a file with lines the update would lose or
// misplace is refused before anything is written.

// The data bytes of every record the update sends.
inline constexpr std::size_t cIMAGE_RECORD_BYTES = cHEX_MAX_DATA;

enum class TImageFault {
  None,
  // Faults of the last line: the update ends with cEX_LAST_LINE.
  NoRecords,  // no lines, or no data record before the end-of-file record
  LastLine,   // the last line is not cHEX_END_OF_FILE
  // Faults of a line before it: the update ends with cEX_CONVERSION.
  NotARecord,       // the HEX codec refuses the line
  DataCount,        // a data record of another size than cIMAGE_RECORD_BYTES
  ExtendedAddress,  // type 2 or 4: the data after it belongs elsewhere
  EarlyEnd,         // an end-of-file record before the last line
  UnknownType,      // a record type Intel HEX does not define
  PastEnd,          // a data record that runs past address 0xFFFF
  // Faults of a data record against one before it (iOtherLine):
  SameAddress,  // the same address with other data
  Overlap,      // part of the same bytes
};

struct TImageCheck {
  TImageFault fault = TImageFault::None;
  std::int32_t iLine = 0;        // index of the line at fault; for NoRecords -1 (no lines) or the last line
  std::string sLine;             // that line, if there is one
  std::int32_t iOtherLine = -1;  // for SameAddress and Overlap: the index of the earlier record's line
  // The numbers of both lines in the firmware file (FileLineNumbers); 0 for
  // a source that is no loaded file.
  std::int32_t iFileLine = 0;
  std::int32_t iOtherFileLine = 0;

  bool Ok() const { return fault == TImageFault::None; }
};

// The fault of one line that stands before the last: None for a data record
// of cIMAGE_RECORD_BYTES bytes that ends within the 16-bit address space,
// which is sent, and for a start address record (type 3 or 5), which carries
// nothing to program and is passed over.
TImageFault CheckHexLine(std::string_view line);

// Checks a source as the update sends it: the last line first, then every
// line before it, in order, each by itself and each data record against the
// records before it; the first fault found. A record that repeats an earlier
// one exactly (same address, same data) is no fault: it writes the same
// bytes again. An unknown source has no lines (NoRecords).
TImageCheck CheckFirmwareImage(std::int32_t source);

// True for NoRecords and LastLine.
bool IsLastLineFault(TImageFault fault);

// The fault in words, naming the line, for a message about a firmware file:
// line 11 ":1010400000..." is a data record of 16 bytes; ... (or "HEX line
// 3" when the line's number in the file is not known).
std::string ImageCheckText(const TImageCheck& check);

// ---------------------------------------------------------------------------
// Firmware file
//
// Lines end with CR LF or LF alone; the break after the last line may be
// missing; a UTF-8 byte order mark before the first line is passed over.
// Lines 1 to 8 are, in this order: "bootloader" (the text "2" or "3",
// anything else gives cCODE_UNKNOWN), "bootloader version", "class",
// "versionH", "versionL", "platform", "print" (integers, see StrToInt,
// within cHEADER_NUMBER_MIN..cHEADER_NUMBER_MAX), and "date" (free text).
// Every further line is one HEX record. A line holding "=" is a key=value
// line and never taken as one, unless it starts with ':': that is a HEX
// line whatever else it holds (a damaged one, which the image check
// refuses, rather than a hole in the image).

// Longest header line ReadBl3Header reads; anything longer is not a header.
inline constexpr std::size_t cFW_MAX_HEADER_LINE = 1024;
// The numbers a header field takes: any 16-bit value, written unsigned or as
// a signed 16-bit number (-2 is 0xFFFE, as the platform table names it).
// Anything else would be cut to its low 16 bits and name another code.
inline constexpr std::int32_t cHEADER_NUMBER_MIN = -32768;
inline constexpr std::int32_t cHEADER_NUMBER_MAX = 65535;
// Largest firmware file LoadFirmwareFile loads. An image for a 16-bit
// address space is below 1 MiB of text even with one data byte per record;
// the limit keeps a wrong choice of file from filling the memory.
inline constexpr std::uintmax_t cFW_MAX_FILE_SIZE = std::uintmax_t{2} * 1024 * 1024;

// A value text that is not an integer: "'<value>' is not a valid integer
// value", the value cut at a NUL byte, if it holds one. The header reader
// adds where the value stood: "... value (line 3, class)".
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(std::string_view value);
  EConvertError(std::string_view value, std::size_t lineNumber, std::string_view key);
  // A header value that converts but lies outside cHEADER_NUMBER_MIN..MAX:
  // "'65547' is outside -32768 to 65535 (line 6, platform)".
  static EConvertError OutOfRange(std::string_view value, std::size_t lineNumber, std::string_view key);

 private:
  struct TText {
    std::string sText;
  };
  explicit EConvertError(const TText& text);
};

// A firmware file that cannot be opened or read, or that is no firmware file
// at all (too large, a header line too long). what() names the file where
// the error knows it; Reason() is the same without the file's name, for a
// caller that names the file itself.
class EFileError : public std::runtime_error {
 public:
  explicit EFileError(const std::string& sReason);
  EFileError(const std::string& sText, std::string sReason);
  const std::string& Reason() const { return FsReason; }

 private:
  std::string FsReason;
};

// The integer in text: leading blanks skipped, an optional sign, then decimal
// digits, or hexadecimal digits (either case) after "$", "x" or "0x" (the x
// in either case); nothing may follow. Decimal must lie in the signed 32-bit
// range. Hexadecimal may use all 32 bits, the top one being the sign bit, so
// "$FFFFFFFF" is -1, and a sign in front negates that. Anything else raises
// EConvertError.
std::int32_t StrToInt(std::string_view text);

// The part of a key=value line after its first "=", unchanged, when the text
// before that "=" is exactly key (same case, nothing trimmed); else empty.
std::string ValueOfKey(std::string_view line, std::string_view key);

// The line end of the firmware files this project writes.
inline constexpr std::string_view cFW_LINE_END = "\r\n";

// The eight header lines of a firmware file, each ending in cFW_LINE_END, in
// the order and with the keys ReadBl3Header reads; numbers in decimal. They
// read back as header unless its date holds a line break or makes its line
// longer than cFW_MAX_HEADER_LINE; a boot-loader generation other than 2 or
// 3 reads back as cCODE_UNKNOWN.
std::string WriteBl3Header(const TBl3FileHeader& header);

// Reads the eight header lines from the start of a firmware file, storing
// each value in header as soon as it is converted, and returns true. A line
// missing at the end of the file reads as empty. Fails only by raising:
// EConvertError for a value that does not convert or lies outside the
// header's range, naming the line and its key (the fields before it are
// written, those after it unchanged), EFileError for a read error or a line
// longer than cFW_MAX_HEADER_LINE. Values are not checked for sense.
bool ReadBl3Header(std::istream& file, TBl3FileHeader& header);

// Opens the named firmware file and reads its header into FileHeader. Raises
// EFileError, naming the file and the reason, when it cannot be opened, and
// whatever ReadBl3Header raises. Used to show a file's version without
// loading it.
void ReadFirmwareHeader(const std::filesystem::path& fileName);

// True for a line that holds a '=' and would be a HEX record but for a lost
// ':' (one bit turns a '9' or a '5' into '=', or the ':' itself): damage,
// which stays among the HEX lines to be refused, rather than a key=value
// line, which drops out. See the file reader for the exact shape.
bool IsHexLineWithoutMark(std::string_view line);

// Loads the named firmware file as source 0 and selects it:
//   1. empties FileLines;
//   2. reads the header into FileHeader; on failure returns false with the
//      reason in *psError (when given; without the file's name, which the
//      caller shows), FileLines empty and SelectedFirmware untouched;
//   3. loads every line of the file, unchanged, raising EFileError when the
//      file is larger than cFW_MAX_FILE_SIZE or cannot be read (FileLines
//      then stays empty);
//   4. drops every line that contains "=" and does not start with ':',
//      unless it is a HEX line that has lost its ':' (IsHexLineWithoutMark),
//      keeping the numbers of the others in FileLineNumbers;
//   5. sets SelectedFirmware to cFW_FILE and returns true.
// HEX lines are not checked here, so a file of just its header loads;
// CheckFirmwareImage(cFW_FILE) tells whether the update could send them,
// and CheckFileHeader whether any controller could take the image.
bool LoadFirmwareFile(const std::filesystem::path& fileName, std::string* psError = nullptr);

// Why no controller would take an image with this header, as far as that
// can be told without one: a boot-loader generation other than 2, or, with
// bCheckClass, a class other than the SD controller's. Names the value, the
// line and the key: "the image is for boot loader generation 3; only images
// for generation 2 can be sent (line 1, bootloader)". Empty when none.
std::string CheckFileHeader(const TBl3FileHeader& header, bool bCheckClass);

}  // namespace vortel
