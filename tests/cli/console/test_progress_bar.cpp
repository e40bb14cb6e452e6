// Parts of the command line that need no process: the progress bar's text,
// the exit status of a run, the firmware table, text escaped for a terminal.
#include <gtest/gtest.h>

#include "firmware/uFWVersions.h"
#include "cli/uCliOptions.h"
#include "cli/uFirmwareTable.h"
#include "cli/console/uOutput.h"
#include "link/uNotifications.h"
#include "cli/console/uProgressBar.h"
#include "cli/uUpdateCommand.h"

namespace vortel::cli {
namespace {

using namespace std::chrono_literals;

TEST(ProgressBar, LinesDoneFromThePercentage) {
  // {percent, lines, lines done}: the worker posts index * 99 / lines after
  // each line, when that changed.
  const std::vector<std::array<std::int32_t, 3>> cases = {
      {0, 250, 0}, {1, 250, 4}, {98, 250, 249}, {100, 250, 250}, {33, 3, 2},
      {66, 3, 3},  {50, 0, 0},  {99, 100, 100}, {120, 10, 10},
  };
  for (const auto& [iPercent, nLines, nDone] : cases)
    EXPECT_EQ(LinesDone(iPercent, nLines), nDone) << iPercent << "% of " << nLines;
}

TEST(ProgressBar, TimeLeftAtThePaceSoFar) {
  // 10 of 100 lines in 5 s: 90 more at 0.5 s, then the restart's 2.5 s.
  EXPECT_EQ(TimeLeft(5s, 10, 100), std::chrono::seconds(48));
  // Rounded up to whole seconds.
  EXPECT_EQ(TimeLeft(1001ms, 1, 2), std::chrono::seconds(4));
  EXPECT_EQ(TimeLeft(5s, 100, 100), std::chrono::seconds(3));
  EXPECT_FALSE(TimeLeft(5s, 0, 100));
  EXPECT_FALSE(TimeLeft(5s, 10, 0));
}

struct TBarCase {
  TProgressState state;
  std::size_t nColumns;
  std::string text;
};

TEST(ProgressBar, TextFitsTheTerminal) {
  const TProgressState mid{42, 250, std::chrono::seconds(97)};
  const std::vector<TBarCase> cases = {
      {{0, 0, std::nullopt}, 80, "[" + std::string(40, '-') + "]   0%"},
      {mid, 80, "[################------------------------]  42%  line 108 of 250  1:37 left"},
      // The bar shrinks to fit; below its least width it goes, then the
      // time left, then the line.
      {mid, 60, "[##########--------------]  42%  line 108 of 250  1:37 left"},
      {mid, 40, " 42%  line 108 of 250  1:37 left"},
      {mid, 30, " 42%  line 108 of 250"},
      {mid, 10, " 42%"},
      {mid, 3, " 4"},
      {{100, 250, std::chrono::seconds(3725)},
       80,
       "[########################################] 100%  line 250 of 250  1:02:05 left"},
  };
  for (const auto& c : cases) {
    const std::string text = ProgressBarText(c.state, c.nColumns);
    EXPECT_EQ(text, c.text) << c.nColumns << " columns";
    EXPECT_LT(text.size(), c.nColumns) << "the last column stays free";
  }
}

TEST(ExitStatus, OfARun) {
  EXPECT_EQ(ExitStatusOf(0, true), 0);
  // A worker that failed without a code of its own reports result 0.
  EXPECT_EQ(ExitStatusOf(cEX_FOREIGN, false), cEXIT_FAILED);
  for (const std::int32_t iCode :
       {cEX_PORT_NOT_READY, cEX_CANCELLED, cEX_NO_ANSWER, cEX_NO_UPDATE, cEX_WRONG_ANSWER, cEX_INFO_ONLY})
    EXPECT_EQ(ExitStatusOf(iCode, false), iCode);
  // Codes a shell reads otherwise, or that do not fit, are a plain failure.
  EXPECT_EQ(ExitStatusOf(130, false), cEXIT_FAILED);
  EXPECT_EQ(ExitStatusOf(300, false), cEXIT_FAILED);
  EXPECT_EQ(ExitStatusOf(-1, false), cEXIT_FAILED);
}

// --max-repeats wins; without it a terminal on standard input means no
// limit (the desktop's rule), and no terminal a bounded number.
TEST(MaxRepeats, DefaultByTerminal) {
  struct TCase {
    std::optional<int> given;
    bool bTerminalIn;
    std::optional<int> repeats;
  };
  const TCase cases[] = {
      {std::nullopt, true, std::nullopt},
      {std::nullopt, false, cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL},
      {0, true, 0},
      {0, false, 0},
      {7, false, 7},
  };
  for (const TCase& c : cases) {
    TCommandLine line;
    line.maxRepeats = c.given;
    EXPECT_EQ(MaxRepeats(line, c.bTerminalIn), c.repeats) << c.given.value_or(-1) << " " << c.bTerminalIn;
  }
  EXPECT_GT(cDEFAULT_MAX_REPEATS_WITHOUT_TERMINAL, 0);
}

TEST(FirmwareTable, ColumnsAligned) {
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
  TBl3FileHeader file{26122, 3, 5, 3, 3, "\x1b]0;x\x07\x1b[2J", 2, 0};
  const std::string table = FirmwareTable({file, GetFirmwareHeader(cFW_V1_04)});
  EXPECT_EQ(table,
            "Firmware       Version  Platform    Print      Date                 BL\n"
            "SD controller  3.05     PF-03 core  Board R03  \\x1B]0;x\\x07\\x1B[2J  2.0\n"
            "SD controller  1.04     PF-03 core  Board R03  24.07.2012 17:19:26  2.0\n");
}

TEST(Printable, EscapesWhatATerminalWouldActOn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"tab\tline\nreturn\r", "tab\\tline\\nreturn\\r"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1B]0;title\\x07\\x1B[2J"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
      // C1 controls in UTF-8: CSI and the end of a string.
      {"\xc2\x9b"
       "2J\xc2\x9c",
       "\\u009B2J\\u009C"},
      // UTF-8 text stays: Latin, the last C1 neighbour, CJK, an emoji.
      {"caf\xc3\xa9 \xc2\xa0 \xe6\x97\xa5 \xf0\x9f\x94\x8c", "caf\xc3\xa9 \xc2\xa0 \xe6\x97\xa5 \xf0\x9f\x94\x8c"},
      // Not UTF-8: Latin-1, a raw C1 byte, a cut sequence, an overlong one,
      // a surrogate, beyond U+10FFFF.
      {"caf\xe9", "caf\\xE9"},
      {"\x9b"
       "2J",
       "\\x9B2J"},
      {"\xe6\x97", "\\xE6\\x97"},
      {"\xc0\x9b", "\\xC0\\x9B"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const auto& [sIn, sOut] : cases) EXPECT_EQ(Printable(sIn), sOut) << sOut;
}

TEST(FirmwareTable, PlaceholderNoteNamesThePlaceholderImagesOnly) {
  EXPECT_EQ(PlaceholderNote({cFW_NONE, cFW_FILE}), "") << "only built-in images can be placeholders";
  if (!IsPlaceholderImage(cFW_V2_08) || !IsPlaceholderImage(cFW_V1_04))
    GTEST_SKIP() << "the built-in images are real firmware";
  EXPECT_EQ(PlaceholderNote({cFW_FILE, cFW_V1_04}),
            "Note: the built-in image 1.04 is a placeholder, a fixed pattern and not firmware: never send it to a "
            "real controller.\n");
  EXPECT_EQ(PlaceholderNote(BuiltInSources()),
            "Note: the built-in images 2.08 and 1.04 are placeholders, fixed patterns and not firmware: never send "
            "them to a real controller.\n");
}

}  // namespace
}  // namespace vortel::cli
