#include "faults/fault_case.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <set>
#include <sstream>

#include "firmware/uFlash.h"

namespace vortel::faults {
namespace {

// Frames of a run, as the update sends them: logger identity, access
// check, three controls, the identity request (two words and the send),
// its fetch and three words; then the begin request, 36 frames a data
// line, the finish request and the two controls of the restart.
constexpr std::uint32_t cFRAMES_BEFORE_CHOICE = 1 + 1 + 3 + 3 + 1 + 3;
constexpr std::uint32_t cFRAMES_PER_LINE = 17 + 1 + 1 + 17;
constexpr std::uint32_t cFRAMES_AROUND_LINES = 3 + 3 + 2;
// A schedule reaches a little past a clean run: retries add frames.
constexpr std::uint32_t cEXTRA_FRAMES = 20;

constexpr std::uint16_t cSD_CLASSES[] = {26113, 26117, 26118, 26119};
constexpr std::uint16_t cNO_SD_CLASS = 26122;
// Platform and print of the two built-in images, and a pair neither fits.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 3> cCONTROLLERS = {{{3, 3}, {11, 17}, {4, 3}}};
constexpr std::uint16_t cLOGGER_VERSION = 0x0105;
constexpr std::uint16_t cSD_VERSION = 0x0103;
constexpr std::size_t cMAX_FILE_DATA_LINES = 6;
// Address slots of 64 bytes in the 16-bit space.
constexpr std::uint32_t cADDRESS_SLOTS = 0x10000 / cHEX_MAX_DATA;

// The ways a small firmware file is made.
enum class TFill { Random, Erased, Word, Byte };
enum class TFileFlaw { None, BrokenLine, BadLastLine, OtherController, OtherClass, OtherBootLoader };

struct TFileRecipe {
  std::size_t nDataLines = 1;
  TFill fill = TFill::Random;
  bool bStartRecord = false;
  TFileFlaw flaw = TFileFlaw::None;
};

std::uint32_t Pick(std::mt19937_64& rng, std::uint32_t n) {
  return std::uniform_int_distribution<std::uint32_t>{0, n - 1}(rng);
}

std::string DataLine(std::uint16_t address, TFill fill, std::mt19937_64& rng) {
  std::array<std::uint8_t, cHEX_MAX_DATA> data{};
  const std::array<std::uint8_t, 4> word = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                            static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
  for (std::size_t i = 0; i < data.size(); ++i) {
    switch (fill) {
      case TFill::Random: data[i] = static_cast<std::uint8_t>(rng()); break;
      case TFill::Erased: data[i] = 0xFF; break;
      case TFill::Word: data[i] = word[i % word.size()]; break;
      case TFill::Byte: data[i] = word[0]; break;
    }
  }
  return DataRecordLine(address, data);
}

// Header and lines of a small file for that device; rng draws the data.
void MakeFile(TFaultCase& c, const TFileRecipe& recipe, std::mt19937_64& rng) {
  TBl3FileHeader header{cCLASS_SD_CONTROLLER, 9, 1, c.device.platform, c.device.print, "01.01.2026 00:00:00",
                        cBL_GENERATION_2,     0};
  std::set<std::uint32_t> slots;
  while (slots.size() < recipe.nDataLines) slots.insert(Pick(rng, cADDRESS_SLOTS));
  std::vector<std::string> lines;
  for (const std::uint32_t slot : slots) {
    lines.push_back(DataLine(static_cast<std::uint16_t>(slot * cHEX_MAX_DATA), recipe.fill, rng));
  }
  // Data lines in any order: the controller takes them by address.
  std::ranges::shuffle(lines, rng);
  if (recipe.bStartRecord) {
    const auto at = static_cast<std::ptrdiff_t>(Pick(rng, static_cast<std::uint32_t>(lines.size() + 1)));
    lines.insert(lines.begin() + at, Pick(rng, 2) == 0 ? ":0400000300001000E9" : ":04000005000001C135");
  }
  std::string last{cHEX_END_OF_FILE};
  switch (recipe.flaw) {
    case TFileFlaw::None: break;
    case TFileFlaw::BrokenLine: {
      std::string& line = lines[Pick(rng, static_cast<std::uint32_t>(lines.size()))];
      if (Pick(rng, 2) == 0) {
        std::ranges::transform(line, line.begin(), [](char ch) {
          return static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        });
        if (std::ranges::none_of(line, [](char ch) { return ch >= 'a' && ch <= 'f'; })) line.back() = 'g';
      } else {
        line.back() = line.back() == '0' ? '1' : '0';
      }
      break;
    }
    case TFileFlaw::BadLastLine: last = ":00000001ff"; break;
    case TFileFlaw::OtherController: header.kvo_print = static_cast<std::uint16_t>(header.kvo_print + 1); break;
    case TFileFlaw::OtherClass: header.kvo_class = 26113; break;
    case TFileFlaw::OtherBootLoader: header.kvo_bl = 3; break;
  }
  lines.push_back(last);
  c.fileHeader = header;
  c.fileLines = std::move(lines);
}

std::uint32_t DataLinesOf(const TFaultCase& c) {
  if (c.fileHeader) {
    return static_cast<std::uint32_t>(std::ranges::count_if(c.fileLines, [](const std::string& line) {
      return line.size() == cHEX_MAX_LINE_LENGTH && line.compare(1, 2, "40") == 0 && line.compare(7, 2, "00") == 0;
    }));
  }
  // The larger built-in image bounds either.
  return static_cast<std::uint32_t>(std::max(GetFirmwareLastLine(1), GetFirmwareLastLine(2)));
}

sim::TDeviceIdentity Device(std::uint16_t loggerClass, std::pair<std::uint16_t, std::uint16_t> controller) {
  return {loggerClass, cLOGGER_VERSION, controller.first, controller.second, cSD_VERSION};
}

}  // namespace

std::uint32_t CleanFrames(const TFaultCase& c) {
  return cFRAMES_BEFORE_CHOICE + cFRAMES_AROUND_LINES + cFRAMES_PER_LINE * DataLinesOf(c);
}

TFaultCase DrawCase(std::uint64_t seed, bool bPlainReplies) {
  std::mt19937_64 rng{seed};
  TFaultCase c;
  const std::uint16_t loggerClass = Pick(rng, 40) == 0 ? cNO_SD_CLASS
                                                       : cSD_CLASSES[Pick(rng, std::size(cSD_CLASSES))];
  // One in four runs sends a built-in image (some 9,000 frames); the others
  // a small file, which takes a hundredth of the time.
  const bool bBuiltIn = Pick(rng, 4) == 0;
  const auto controller = cCONTROLLERS[Pick(rng, 30) == 0 ? 2 : Pick(rng, 2)];
  c.device = Device(loggerClass, controller);
  c.device.plainReplies = bPlainReplies;
  if (!bBuiltIn) {
    TFileRecipe recipe;
    recipe.nDataLines = 1 + Pick(rng, cMAX_FILE_DATA_LINES);
    recipe.fill = static_cast<TFill>(Pick(rng, 4));
    recipe.bStartRecord = Pick(rng, 5) == 0;
    const std::uint32_t flaw = Pick(rng, 40);
    recipe.flaw = flaw < 34 ? TFileFlaw::None : static_cast<TFileFlaw>(flaw - 33);
    MakeFile(c, recipe, rng);
    c.bCheckClass = !(recipe.flaw == TFileFlaw::OtherClass && Pick(rng, 2) == 0);
  }
  c.bReadInfoOnly = Pick(rng, 30) == 0;
  const std::uint32_t nFrames = CleanFrames(c) + cEXTRA_FRAMES;
  if (Pick(rng, 10) == 0) c.cancelAtFrame = 1 + Pick(rng, nFrames);
  c.schedule = sim::DrawFaultSchedule(rng, nFrames);
  return c;
}

TFaultCase DecodeCase(const std::uint8_t* pData, std::size_t nSize) {
  std::array<std::uint8_t, cSETUP_BYTES> setup{};
  std::copy_n(pData, std::min(nSize, cSETUP_BYTES), setup.begin());
  TFaultCase c;
  const std::uint16_t loggerClass = setup[0] % 32 == 0 ? cNO_SD_CLASS
                                                       : cSD_CLASSES[setup[0] % std::size(cSD_CLASSES)];
  c.device = Device(loggerClass, cCONTROLLERS[setup[1] % 16 == 0 ? 2u : setup[1] % 2u]);
  // The class takes the low five bits; the top one chooses the reply style.
  c.device.plainReplies = (setup[0] & 0x80) != 0;
  // A built-in image (some 9,000 frames) for one value in 16: coverage
  // comes from the paths, which small files reach a hundred times faster.
  if ((setup[1] >> 4) != 0) {
    std::mt19937_64 rng{setup[7]};
    TFileRecipe recipe;
    recipe.nDataLines = 1 + setup[2] % cMAX_FILE_DATA_LINES;
    recipe.fill = static_cast<TFill>((setup[2] >> 4) % 4);
    recipe.bStartRecord = (setup[2] & 0x80) != 0;
    recipe.flaw = setup[3] % 16 < 10 ? TFileFlaw::None : static_cast<TFileFlaw>(1 + setup[3] % 16 - 10);
    if (recipe.flaw > TFileFlaw::OtherBootLoader) recipe.flaw = TFileFlaw::None;
    MakeFile(c, recipe, rng);
    c.bCheckClass = (setup[3] & 0x80) == 0;
  }
  c.bReadInfoOnly = setup[6] % 32 == 1;
  const std::uint32_t nFrames = CleanFrames(c) + cEXTRA_FRAMES;
  const std::uint32_t cancel = std::uint32_t{setup[4]} << 8 | setup[5];
  if (cancel != 0 && setup[6] % 4 == 0) c.cancelAtFrame = 1 + cancel % nFrames;
  const std::size_t nSetup = std::min(nSize, cSETUP_BYTES);
  c.schedule = sim::DecodeFaultSchedule(pData + nSetup, nSize - nSetup, nFrames);
  return c;
}

std::string FirmwareFileText(const TFaultCase& c) {
  if (!c.fileHeader) return {};
  std::string text = WriteBl3Header(*c.fileHeader);
  for (const auto& line : c.fileLines) text += line + "\r\n";
  return text;
}

std::string CaseText(const TFaultCase& c) {
  std::ostringstream text;
  text << "logger class " << c.device.loggerClass << ", platform " << c.device.platform << ", print "
       << c.device.print << (c.device.plainReplies ? ", plain replies" : "");
  if (c.fileHeader) {
    text << "; file for class " << c.fileHeader->kvo_class << ", platform " << c.fileHeader->kvo_platform
         << ", print " << c.fileHeader->kvo_print << ", boot loader " << c.fileHeader->kvo_bl << ", "
         << c.fileLines.size() << " lines";
  } else {
    text << "; built-in images";
  }
  if (!c.bCheckClass) text << "; class not checked";
  if (c.bReadInfoOnly) text << "; read info only";
  if (c.cancelAtFrame) text << "; Cancel at frame " << *c.cancelAtFrame;
  text << "\n" << (c.schedule.empty() ? std::string{"(no faults)\n"} : sim::FaultScheduleText(c.schedule));
  return text.str();
}

}  // namespace vortel::faults
