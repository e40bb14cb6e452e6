#include "frontend/uPortList.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vortel {
namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The run of digits at pos in s without its leading zeros (a lone 0 stays),
// so that the longer run is the larger number; pos moves past the run.
std::string_view DigitRun(const std::string& s, std::size_t& pos) {
  std::size_t end = pos;
  while (end < s.size() && IsDigit(s[end])) ++end;
  std::size_t first = pos;
  while (first + 1 < end && s[first] == '0') ++first;
  pos = end;
  return {s.data() + first, end - first};
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Digit runs compare by value.
      const std::string_view na = DigitRun(a, i);
      const std::string_view nb = DigitRun(b, j);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

}  // namespace vortel
