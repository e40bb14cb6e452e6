// The catalogue: what FirmwareQuery writes and returns for every source and
// operation, the wrappers built on it, the selection, and how a line index
// out of range is refused.
#include "firmware/uFWVersions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace vortel {
namespace {

// Read before any test touches the catalogue: the state the program starts in.
const std::int32_t cSelectionAtStart = SelectedFirmware.load();

// Both constants are the index of an image's last line, not its line count: 227 means 228 lines,
// so 228 is the first index refused.
constexpr std::int32_t cLAST_LINE_V1_04 = 227;
constexpr std::int32_t cLAST_LINE_V2_08 = 250;

// Outputs filled with values the query must either overwrite or keep.
struct TOutputs {
  // A query that fails to reset an output is caught because these starting values differ from the
  // presets the tests expect, such as 77 against 0.
  std::string text = "left over";
  std::int32_t lastLine = 77;
  TBl3FileHeader header{.kvo_class = 1,
                        .kvo_verH = 2,
                        .kvo_verL = 3,
                        .kvo_platform = 4,
                        .kvo_print = 5,
                        .kvo_date = "left over",
                        .kvo_bl = 6,
                        .kvo_bl_ver = 7};

  // The members are passed as the outputs, so a second call on the same object would start from
  // the first call's results. The tests therefore make a new TOutputs for each query.
  bool Query(std::int32_t source, std::int32_t operation, std::int32_t lineIndex = 0) {
    return FirmwareQuery(source, operation, lineIndex, text, lastLine, header);
  }
  // The header as the presets leave it: three codes unknown, the rest kept.
  static TBl3FileHeader Preset() {
    // Built from a fresh TOutputs, so the kept fields hold the starting values above: version 2
    // and 3, date "left over", bootloader 6 and 7.
    TBl3FileHeader preset = TOutputs{}.header;
    preset.kvo_class = preset.kvo_platform = preset.kvo_print = cCODE_UNKNOWN;
    return preset;
  }
};

// Version, platform, print and date differ from both built-in headers, so an answer taken from the
// wrong source shows up.
const TBl3FileHeader cLOADED_HEADER{.kvo_class = 26122,
                                    .kvo_verH = 3,
                                    .kvo_verL = 1,
                                    .kvo_platform = 5,
                                    .kvo_print = 9,
                                    .kvo_date = "01.02.2023 04:05:06",
                                    .kvo_bl = 2,
                                    .kvo_bl_ver = 1};

// Every test starts as the program does: nothing selected, no file loaded.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // The selection, the lines and the header are globals shared by all tests in the program.
  // Clearing them both before and after keeps a test that stops early from affecting the next one.
  static void Reset() {
    SelectedFirmware = cFW_NONE;
    FileLines.clear();
    FileHeader = TBl3FileHeader{};
  }
  // Fills the globals directly, without reading a file. The second line is the end-of-file record,
  // so the checks at the last index work for this source as they do for the built-in ones.
  static void LoadTwoLines() {
    FileHeader = cLOADED_HEADER;
    FileLines = {":0100000041BE", std::string(cHEX_END_OF_FILE)};
    SelectedFirmware = cFW_FILE;
  }
};

TEST(CatalogueAtStart, NothingIsSelected) {
  // Compares the value captured before the tests ran, because an earlier test may have changed the
  // live selection by now.
  EXPECT_EQ(cSelectionAtStart, cFW_NONE);
  EXPECT_EQ(BuiltInImageCount(), 2);
}

// Over a grid wider than the nine valid cells: true exactly on 0..2 x 0..2;
// elsewhere false with nothing but the presets in the outputs.
TEST_F(Catalogue, QueryIsTrueExactlyForTheThreeSourcesAndOperations) {
  LoadTwoLines();
  for (std::int32_t source = -2; source <= 4; ++source) {
    for (std::int32_t operation = -1; operation <= 3; ++operation) {
      SCOPED_TRACE("source " + std::to_string(source) + ", operation " + std::to_string(operation));
      TOutputs out;
      // The grid has 7 sources by 5 operations, 35 cells, of which 26 are invalid. Source 3 with
      // operation 1 is one: the query returns false and lastLine goes from 77 to 0.
      const bool valid = source >= cFW_FILE && source <= 2 && operation >= cFWQ_HEADER && operation <= cFWQ_LINE;
      EXPECT_EQ(out.Query(source, operation), valid);
      if (!valid) {
        EXPECT_EQ(out.header, TOutputs::Preset());
        EXPECT_EQ(out.lastLine, 0);
        EXPECT_EQ(out.text, "");
      }
    }
  }
}

// Each operation writes only its own output; the others hold the presets.
// Source 1 with operation 1, for one, gives 227 and leaves class, platform
// and print unknown.
TEST_F(Catalogue, EachOperationWritesOnlyItsOutput) {
  LoadTwoLines();
  struct TCase {
    std::int32_t source;
    std::int32_t lastLine;
    TBl3FileHeader header;
  };
  const TCase cases[] = {
      {cFW_FILE, 1, cLOADED_HEADER},
      {cFW_V1_04,
       cLAST_LINE_V1_04,
       {.kvo_class = 26122,
        .kvo_verH = 1,
        .kvo_verL = 4,
        .kvo_platform = 3,
        .kvo_print = 3,
        .kvo_date = "24.07.2012 17:19:26",
        .kvo_bl = 2,
        .kvo_bl_ver = 0}},
      {cFW_V2_08,
       cLAST_LINE_V2_08,
       {.kvo_class = 26122,
        .kvo_verH = 2,
        .kvo_verL = 8,
        .kvo_platform = 11,
        .kvo_print = 17,
        .kvo_date = "04.03.2020 08:43:34",
        .kvo_bl = 2,
        .kvo_bl_ver = 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.source);
    TOutputs header;
    ASSERT_TRUE(header.Query(c.source, cFWQ_HEADER));
    EXPECT_EQ(header.header, c.header);
    EXPECT_EQ(header.lastLine, 0);
    EXPECT_EQ(header.text, "");
    EXPECT_EQ(GetFirmwareHeader(c.source), c.header);

    TOutputs last;
    ASSERT_TRUE(last.Query(c.source, cFWQ_LAST_LINE));
    EXPECT_EQ(last.lastLine, c.lastLine);
    EXPECT_EQ(last.header, TOutputs::Preset());
    EXPECT_EQ(last.text, "");
    EXPECT_EQ(GetFirmwareLastLine(c.source), c.lastLine);

    TOutputs line;
    // Uses the last line as the index, which ties the two operations together: the index one
    // reports must be one the other serves.
    ASSERT_TRUE(line.Query(c.source, cFWQ_LINE, c.lastLine));
    EXPECT_EQ(line.text, cHEX_END_OF_FILE);
    EXPECT_EQ(line.header, TOutputs::Preset());
    EXPECT_EQ(line.lastLine, 0);
  }
}

TEST_F(Catalogue, WrappersGivePresetsForAnUnknownSource) {
  for (const std::int32_t source : {cFW_NONE, 3, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(source);
    const TBl3FileHeader header = GetFirmwareHeader(source);
    EXPECT_EQ(header.kvo_class, cCODE_UNKNOWN);
    EXPECT_EQ(header.kvo_platform, cCODE_UNKNOWN);
    EXPECT_EQ(header.kvo_print, cCODE_UNKNOWN);
    // An unknown source gives 0, which is also the last index of a one-line image, so this result
    // alone does not tell whether the source exists.
    EXPECT_EQ(GetFirmwareLastLine(source), 0);
  }
}

TEST_F(Catalogue, TheFileHeaderIsHandedOutAsACopy) {
  LoadTwoLines();
  TBl3FileHeader copy = GetFirmwareHeader(cFW_FILE);
  EXPECT_EQ(copy, cLOADED_HEADER);
  copy.kvo_date = "changed";
  copy.kvo_verH = 99;
  EXPECT_EQ(FileHeader, cLOADED_HEADER);
  EXPECT_EQ(GetFirmwareHeader(cFW_FILE), cLOADED_HEADER);
}

TEST_F(Catalogue, WithNothingSelectedThereAreNoLines) {
  EXPECT_EQ(GetSelectedLastLine(), 0);
  EXPECT_EQ(GetSelectedLine(0), "");
  // The last index is the line count less one, so no lines give -1 and a loop from 0 up to it does
  // not run.
  EXPECT_EQ(GetFirmwareLastLine(cFW_FILE), -1) << "an empty file list";
}

TEST_F(Catalogue, TheSelectionDecidesWhichLinesAreServed) {
  LoadTwoLines();
  EXPECT_EQ(GetSelectedLastLine(), 1);
  EXPECT_EQ(GetSelectedLine(0), FileLines[0]);

  // Only the selection changes; the file's lines stay loaded but are no longer served.
  SelectedFirmware = cFW_V2_08;
  EXPECT_EQ(GetSelectedLastLine(), cLAST_LINE_V2_08);
  EXPECT_EQ(GetSelectedLine(cLAST_LINE_V2_08), cHEX_END_OF_FILE);
  // The prefix reads as count 0x40 (64 bytes), address 0x4400 and type 00.
  EXPECT_EQ(GetSelectedLine(0).substr(0, 9), ":40440000");

  SelectedFirmware = cFW_NONE;
  // The index that gave the end-of-file record a moment ago now gives an empty text and no error,
  // because without a known source there is no list to check it against.
  EXPECT_EQ(GetSelectedLine(cLAST_LINE_V2_08), "");
}

TEST_F(Catalogue, AnIndexOutOfRangeIsAListIndexError) {
  LoadTwoLines();
  constexpr std::int32_t cMIN = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t cMAX = std::numeric_limits<std::int32_t>::max();
  struct TCase {
    std::int32_t source;
    std::int32_t index;
    const char* message;
  };
  // The rows sit just outside each end, such as -1 and 2 for the two loaded lines, and at the
  // 32-bit limits, where the message must still show the index unchanged.
  const TCase cases[] = {
      {cFW_FILE, -1, "List index out of bounds (-1)"},
      {cFW_FILE, 2, "List index out of bounds (2)"},
      {cFW_FILE, cMIN, "List index out of bounds (-2147483648)"},
      {cFW_V1_04, cLAST_LINE_V1_04 + 1, "List index out of bounds (228)"},
      {cFW_V1_04, -1, "List index out of bounds (-1)"},
      {cFW_V2_08, cLAST_LINE_V2_08 + 1, "List index out of bounds (251)"},
      {cFW_V2_08, cMAX, "List index out of bounds (2147483647)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    TOutputs out;
    try {
      out.Query(c.source, cFWQ_LINE, c.index);
      ADD_FAILURE() << "no error";
    } catch (const EListError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    // Repeats the index through the selection, and expects the standard exception type, so a
    // caller can catch the error without naming EListError.
    SelectedFirmware = c.source;
    EXPECT_THROW(GetSelectedLine(c.index), std::out_of_range);
  }
}

}  // namespace
}  // namespace vortel
