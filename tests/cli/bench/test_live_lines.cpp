// The live lines of several updates: the redraw.
#include <gtest/gtest.h>

#include "cli/bench/uLiveLines.h"

namespace vortel::cli {
namespace {

TEST(LiveLines, RedrawGoesBackOverWhatWasDrawn) {
  // Nothing drawn yet: the lines as they are, without a line end after the
  // last, so that the cursor stays on the block.
  EXPECT_EQ(RedrawText(0, {"a", "b"}, 80), "a\nb");
  // Three lines drawn: up two, erase below, draw.
  EXPECT_EQ(RedrawText(3, {"x"}, 80), "\033[A\033[A\r\033[Jx");
  EXPECT_EQ(RedrawText(1, {}, 80), "\r\033[J");
  // A line as wide as the terminal would wrap and throw the count off.
  EXPECT_EQ(RedrawText(0, {"12345", "1234"}, 5), "1234\n1234");
}

}  // namespace
}  // namespace vortel::cli
