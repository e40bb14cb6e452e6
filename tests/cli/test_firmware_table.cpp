// The firmware table and the note on placeholder images.
#include <gtest/gtest.h>

#include "cli/uFirmwareTable.h"
#include "firmware/uFWVersions.h"

namespace vortel::cli {
namespace {

TEST(FirmwareTable, ColumnsAligned) {
  // The date holds an é of two UTF-8 bytes. It is 15 characters on screen, so six spaces bring it
  // to the 21 of the row below (19 and the gap of two): widths count characters, not bytes.
  TBl3FileHeader file{26122, 3, 5, 0xFFFE, 40, "2024-01-02 caf\xc3\xa9", cCODE_UNKNOWN, 7};
  const std::string table = FirmwareTable({file, GetFirmwareHeader(cFW_V2_08)});
  EXPECT_EQ(table,
            "Firmware       Version  Platform                Print      Date                 BL\n"
            "SD controller  3.05     PF-generic              Board R40  2024-01-02 caf\xc3\xa9      65535.7\n"
            "SD controller  2.08     PF-05 core, RM-A radio  Board R17  04.03.2020 08:43:34  2.1\n");
}

// A header's text is laid out as it shows: escaped, and its column as wide
// as the escape (19 characters, as the date below it).
TEST(FirmwareTable, ControlCharactersOfAHeaderAreEscaped) {
  // Seven of the header's ten bytes print as they are and three are control characters of four
  // characters each once escaped: 7 + 12 = 19.
  TBl3FileHeader file{26122, 3, 5, 3, 3, "\x1b]0;x\x07\x1b[2J", 2, 0};
  const std::string table = FirmwareTable({file, GetFirmwareHeader(cFW_V1_04)});
  EXPECT_EQ(table,
            "Firmware       Version  Platform    Print      Date                 BL\n"
            "SD controller  3.05     PF-03 core  Board R03  \\x1B]0;x\\x07\\x1B[2J  2.0\n"
            "SD controller  1.04     PF-03 core  Board R03  24.07.2012 17:19:26  2.0\n");
}

TEST(FirmwareTable, PlaceholderNoteNamesThePlaceholderImagesOnly) {
  // This check stands before the skip, so it runs whatever images are built in.
  EXPECT_EQ(PlaceholderNote({cFW_NONE, cFW_FILE}), "") << "only built-in images can be placeholders";
  // The texts expected below name both images, so one real image is enough to skip them.
  if (!IsPlaceholderImage(cFW_V2_08) || !IsPlaceholderImage(cFW_V1_04))
    GTEST_SKIP() << "the built-in images are real firmware";
  EXPECT_EQ(PlaceholderNote({cFW_FILE, cFW_V1_04}),
            "Note: the built-in image 1.04 is a placeholder, a fixed pattern and not firmware: never send it to a "
            "real controller.\n");
  // Two placeholders change the wording to the plural and are named in the order of the sources.
  EXPECT_EQ(PlaceholderNote(BuiltInSources()),
            "Note: the built-in images 2.08 and 1.04 are placeholders, fixed patterns and not firmware: never send "
            "them to a real controller.\n");
}

}  // namespace
}  // namespace vortel::cli
