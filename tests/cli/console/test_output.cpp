// The output: text from outside escaped for a terminal.
#include <gtest/gtest.h>

#include "cli/console/uOutput.h"

namespace vortel::cli {
namespace {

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

}  // namespace
}  // namespace vortel::cli
