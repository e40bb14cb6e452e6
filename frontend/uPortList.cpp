#include "frontend/uPortList.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vortel {
namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Compare the digit runs by value: skip leading zeros, then the
      // longer run is the larger number.
      std::size_t iEnd = i;
      std::size_t jEnd = j;
      while (iEnd < a.size() && IsDigit(a[iEnd])) ++iEnd;
      while (jEnd < b.size() && IsDigit(b[jEnd])) ++jEnd;
      std::size_t i0 = i;
      std::size_t j0 = j;
      while (i0 + 1 < iEnd && a[i0] == '0') ++i0;
      while (j0 + 1 < jEnd && b[j0] == '0') ++j0;
      const std::string_view na(a.data() + i0, iEnd - i0);
      const std::string_view nb(b.data() + j0, jEnd - j0);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = iEnd;
      j = jEnd;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

}  // namespace vortel
