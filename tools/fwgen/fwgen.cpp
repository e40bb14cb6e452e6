// fwgen: turns a firmware file into a built-in image module, and writes the
// placeholder firmware files that stand in for the real ones.
//
//   fwgen module <firmware file> <output folder> [<expected module name>]
//       Loads the file as the program would, checks its lines as the
//       updater does before it writes anything (CheckFirmwareImage), and
//       writes <name>.h and <name>.cpp, the name made from the header:
//       uFW_VORTEL_V<H>_<LL>_PF<p>_PR<r>_BL<g>_<v>. A file with a
//       "remark=placeholder..." line makes a module marked as placeholder.
//       With an expected name, a file whose header gives another is refused,
//       so that two firmware files cannot be mixed up.
//
//   fwgen placeholders <output folder>
//       Writes the firmware files of the two built-in images with their real
//       headers and record layout but a fixed pseudo-random pattern as data.
//
// The output depends on nothing but the input: no time stamps, no paths
// beyond the input's file name, LF line ends. So a regenerated module can be
// compared byte for byte with the committed one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/uFWVersions.h"
#include "firmware/uFlash.h"

namespace {

namespace fs = std::filesystem;
using namespace vortel;

constexpr int cEXIT_FAILURE = 1;
constexpr int cEXIT_USAGE = 2;
constexpr std::string_view cMODULE_PREFIX = "uFW_";
constexpr std::string_view cFIRMWARE_FILE_EXTENSION = ".hex";
constexpr std::string_view cREMARK_KEY = "remark";
// What the remark of a placeholder firmware file starts with.
constexpr std::string_view cPLACEHOLDER_REMARK = "placeholder";
constexpr std::string_view cPLACEHOLDER_BANNER =
    "// A PLACEHOLDER, not firmware: a fixed pseudo-random pattern with the real\n"
    "// image's header and layout. Never send it to a real controller.\n";

class EGenerator : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string TwoDigits(std::uint16_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

std::string ModuleName(const TBl3FileHeader& header) {
  return std::string(cMODULE_PREFIX) + "VORTEL_V" + std::to_string(header.kvo_verH) + "_" +
         TwoDigits(header.kvo_verL) + "_PF" + std::to_string(header.kvo_platform) + "_PR" +
         std::to_string(header.kvo_print) + "_BL" + std::to_string(header.kvo_bl) + "_" +
         std::to_string(header.kvo_bl_ver);
}

// A C++ string literal of any bytes: printable ASCII as it is, the rest as
// three-digit octal escapes, which cannot run into a following character.
std::string Literal(std::string_view text) {
  std::string literal = "\"";
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      literal += '\\';
      literal += ch;
    } else if (byte >= 0x20 && byte < 0x7F) {
      literal += ch;
    } else {
      literal += '\\';
      literal += static_cast<char>('0' + ((byte >> 6) & 7U));
      literal += static_cast<char>('0' + ((byte >> 3) & 7U));
      literal += static_cast<char>('0' + (byte & 7U));
    }
  }
  return literal + "\"";
}

void WriteFile(const fs::path& fileName, const std::string& text) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) throw EGenerator("cannot write " + fileName.string());
  std::cout << "wrote " << fileName.string() << '\n';
}

// The image must be one the updater can send whole; the same check as the
// updater's own before it writes anything.
void CheckLines() {
  const TImageCheck check = CheckFirmwareImage(cFW_FILE);
  if (!check.Ok()) throw EGenerator(ImageCheckText(check));
}

// A placeholder firmware file says so in a key=value line, which the loader
// drops with every other such line; so the file is read once more for it.
bool IsPlaceholderFile(const fs::path& firmwareFile) {
  std::ifstream file(firmwareFile, std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    if (ValueOfKey(line, cREMARK_KEY).starts_with(cPLACEHOLDER_REMARK)) return true;
  }
  if (file.bad()) throw EGenerator("cannot read " + firmwareFile.string());
  return false;
}

std::string ModuleHeader(const std::string& name, const std::string& banner, std::size_t lineCount) {
  std::ostringstream out;
  out << banner << "#pragma once\n"
      << "\n"
      << "#include <cstddef>\n"
      << "\n"
      << "#include \"firmware/uFWImage.h\"\n"
      << "\n"
      << "namespace vortel::" << name << " {\n"
      << "\n"
      << "inline constexpr std::size_t cLINE_COUNT = " << lineCount << ";\n"
      << "extern const TBuiltInImage cIMAGE;\n"
      << "\n"
      << "}  // namespace vortel::" << name << "\n";
  return out.str();
}

std::string ModuleSource(const std::string& name, const std::string& banner, const TBl3FileHeader& header,
                         const TFileLines& lines, bool placeholder) {
  std::ostringstream out;
  out << banner << "#include \"" << name << ".h\"\n"
      << "\n"
      << "#include <array>\n"
      << "#include <string_view>\n"
      << "\n"
      << "namespace vortel::" << name << " {\n"
      << "namespace {\n"
      << "\n"
      << "constexpr std::array<std::string_view, cLINE_COUNT> cLINES = {\n";
  for (const std::string& line : lines) out << "    " << Literal(line) << ",\n";
  out << "};\n"
      << "\n"
      << "}  // namespace\n"
      << "\n"
      << "constexpr TBuiltInImage cIMAGE = {\n"
      << "    .kvo_class = " << header.kvo_class << ",\n"
      << "    .kvo_verH = " << header.kvo_verH << ",\n"
      << "    .kvo_verL = " << header.kvo_verL << ",\n"
      << "    .kvo_platform = " << header.kvo_platform << ",\n"
      << "    .kvo_print = " << header.kvo_print << ",\n"
      << "    .kvo_date = " << Literal(header.kvo_date) << ",\n"
      << "    .kvo_bl = " << header.kvo_bl << ",\n"
      << "    .kvo_bl_ver = " << header.kvo_bl_ver << ",\n"
      << "    .lines = cLINES,\n"
      << "    .placeholder = " << (placeholder ? "true" : "false") << ",\n"
      << "};\n"
      << "\n"
      << "}  // namespace vortel::" << name << "\n";
  return out.str();
}

void GenerateModule(const fs::path& firmwareFile, const fs::path& outputFolder, std::string_view expectedName) {
  std::string error;
  if (!LoadFirmwareFile(firmwareFile, &error)) throw EGenerator("header not readable: " + error);
  CheckLines();
  const bool placeholder = IsPlaceholderFile(firmwareFile);

  const std::string name = ModuleName(FileHeader);
  if (!expectedName.empty() && name != expectedName) {
    throw EGenerator("the header makes the module " + name + ", not " + std::string(expectedName));
  }
  const TBl3FileHeader& h = FileHeader;
  const std::string banner = "// Built-in firmware image " + std::to_string(h.kvo_verH) + "." +
                             TwoDigits(h.kvo_verL) + " for device class " + std::to_string(h.kvo_class) +
                             ", platform " + std::to_string(h.kvo_platform) + ", print " +
                             std::to_string(h.kvo_print) + ", boot loader " + std::to_string(h.kvo_bl) + "." +
                             std::to_string(h.kvo_bl_ver) + ".\n// Generated by tools/fwgen from " +
                             firmwareFile.filename().string() +
                             ";\n// change that file and regenerate (scripts/gen-images.sh), never this one.\n" +
                             (placeholder ? std::string(cPLACEHOLDER_BANNER) : std::string());
  WriteFile(outputFolder / (name + ".h"), ModuleHeader(name, banner, FileLines.size()));
  WriteFile(outputFolder / (name + ".cpp"), ModuleSource(name, banner, FileHeader, FileLines, placeholder));
}

// ---------------------------------------------------------------------------
// Placeholder firmware files

// Consecutive 64-byte data records from a start address.
struct TRun {
  std::uint16_t address;
  std::uint16_t records;
};

struct TPlaceholder {
  TBl3FileHeader header;
  std::uint32_t seed;
  std::array<TRun, 3> runs;
};

// The two built-in images: their headers, the address runs of their data
// records, and a seed of the pattern per image.
const std::array<TPlaceholder, 2> cPLACEHOLDERS = {{
    {{.kvo_class = cCLASS_SD_CONTROLLER,
      .kvo_verH = 1,
      .kvo_verL = 4,
      .kvo_platform = 3,
      .kvo_print = 3,
      .kvo_date = "24.07.2012 17:19:26",
      .kvo_bl = 2,
      .kvo_bl_ver = 0},
     0x01040303U,
     {{{0x8000, 225}, {0xF600, 1}, {0xF7C0, 1}}}},
    {{.kvo_class = cCLASS_SD_CONTROLLER,
      .kvo_verH = 2,
      .kvo_verL = 8,
      .kvo_platform = 11,
      .kvo_print = 17,
      .kvo_date = "04.03.2020 08:43:34",
      .kvo_bl = 2,
      .kvo_bl_ver = 1},
     0x0208110FU,
     {{{0x4400, 248}, {0xF600, 1}, {0xF7C0, 1}}}},
}};

// xorshift32: a fixed sequence, the same on every platform; no program.
std::uint8_t NextByte(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return static_cast<std::uint8_t>(state >> 24);
}

std::string DataLine(std::uint16_t address, std::uint32_t& state) {
  std::array<std::uint8_t, cIMAGE_RECORD_BYTES> data{};
  for (std::uint8_t& byte : data) byte = NextByte(state);
  return DataRecordLine(address, data);
}

std::string PlaceholderText(const TPlaceholder& placeholder) {
  std::string text = WriteBl3Header(placeholder.header);
  const auto add = [&text](const std::string& line) {
    text += line;
    text += cFW_LINE_END;
  };
  // A key=value line never becomes part of the image; it tells a reader of
  // the file what it is.
  add(std::string(cREMARK_KEY) + "=" + std::string(cPLACEHOLDER_REMARK) +
      ", fixed pseudo-random pattern, not firmware");
  std::uint32_t state = placeholder.seed;
  for (const TRun& run : placeholder.runs) {
    for (std::uint32_t i = 0; i < run.records; ++i) {
      add(DataLine(static_cast<std::uint16_t>(run.address + i * cIMAGE_RECORD_BYTES), state));
    }
  }
  add(std::string(cHEX_END_OF_FILE));
  return text;
}

void WritePlaceholders(const fs::path& outputFolder) {
  for (const TPlaceholder& placeholder : cPLACEHOLDERS) {
    const std::string fileName = ModuleName(placeholder.header).substr(cMODULE_PREFIX.size()) +
                                 std::string(cFIRMWARE_FILE_EXTENSION);
    WriteFile(outputFolder / fileName, PlaceholderText(placeholder));
  }
}

int Usage() {
  std::cerr << "usage: fwgen module <firmware file> <output folder> [<expected module name>]\n"
               "       fwgen placeholders <output folder>\n";
  return cEXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 3 && args.size() <= 4 && args[0] == "module") {
      GenerateModule(args[1], args[2], args.size() == 4 ? args[3] : std::string());
    } else if (args.size() == 2 && args[0] == "placeholders") {
      WritePlaceholders(args[1]);
    } else {
      return Usage();
    }
  } catch (const std::exception& error) {
    std::cerr << "fwgen: " << (args.size() > 1 ? args[1] + ": " : "") << error.what() << '\n';
    return cEXIT_FAILURE;
  }
  return 0;
}
