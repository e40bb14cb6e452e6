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

bool IsHex(char ch) { return IsDigit(ch) || (ch >= 'a' && ch <= 'f'); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

// The four hex digits after key ("vid_") at pos of the lower-case ID; empty
// when they are not there.
std::string HexField(const std::string& sId, std::size_t pos, std::string_view key) {
  constexpr std::size_t cDIGITS = 4;
  if (sId.compare(pos, key.size(), key) != 0 || pos + key.size() + cDIGITS > sId.size()) return {};
  std::string sHex = sId.substr(pos + key.size(), cDIGITS);
  return std::all_of(sHex.begin(), sHex.end(), IsHex) ? sHex : std::string();
}

}  // namespace

std::optional<TUsbIdentity> UsbIdentityFromDeviceId(const std::string& sDeviceId) {
  constexpr std::string_view cBUS = "usb\\";
  constexpr std::string_view cVENDOR = "vid_";
  constexpr std::string_view cPRODUCT = "&pid_";
  const std::string sId = Lower(sDeviceId);
  if (!sId.starts_with(cBUS)) return std::nullopt;
  const std::string sVendor = HexField(sId, cBUS.size(), cVENDOR);
  const std::size_t productPos = cBUS.size() + cVENDOR.size() + sVendor.size();
  const std::string sProduct = sVendor.empty() ? std::string() : HexField(sId, productPos, cPRODUCT);
  const std::size_t instance = sDeviceId.find('\\', cBUS.size());
  if (sProduct.empty() || instance == std::string::npos) return std::nullopt;
  std::string sSerial = sDeviceId.substr(instance + 1);
  if (sSerial.find('&') != std::string::npos) sSerial.clear();
  return TUsbIdentity{sSerial, sVendor + ":" + sProduct};
}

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
