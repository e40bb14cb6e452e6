// The progress bar: lines done, time left and the text that fits the
// terminal.
#include <gtest/gtest.h>

#include "cli/console/uProgressBar.h"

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

}  // namespace
}  // namespace vortel::cli
