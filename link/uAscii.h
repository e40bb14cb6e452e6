// Letter case of A to Z only, the same whatever the system's locale: the
// rules that ignore case (port map names, program options, the answer to a
// question) ignore it for these letters and no others.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace vortel {

constexpr char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char ch) { return LowerAscii(ch); });
  return lower;
}

constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                    [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

}  // namespace vortel
