// The bench of several ports: its summary table.
#include <gtest/gtest.h>

#include "cli/bench/uMultiUpdate.h"

namespace vortel::cli {
namespace {

TEST(Summary, ColumnsAsWideAsTheirEntries) {
  using namespace std::chrono_literals;
  EXPECT_EQ(SummaryTable({{"/dev/ttyUSB10", 0, 155s, "done"}, {"COM3", 40, 61s, "no update"}}),
            "Port           Exit  Time  Result\n"
            "/dev/ttyUSB10     0  2:35  done\n"
            "COM3             40  1:01  no update\n");
  // A port's name and a child's text come from outside: escaped, and the
  // column as wide as the escape.
  EXPECT_EQ(SummaryTable({{"/dev/tty\x1b[2J", 1, 1s, "failed: \x1b]0;x\x07"}, {"COM3", 0, 1s, "done"}}),
            "Port             Exit  Time  Result\n"
            "/dev/tty\\x1B[2J     1  0:01  failed: \\x1B]0;x\\x07\n"
            "COM3                0  0:01  done\n");
}

}  // namespace
}  // namespace vortel::cli
