// The serial port map in the registry and the device-change broadcast, read
// with the Win32 API.
#include "link/uWin32.h"
// After windows.h, which it needs.
#include <dbt.h>

#include "link/uPortMap.h"

#include <algorithm>
#include <string_view>

namespace vortel {
namespace {

constexpr wchar_t cSERIAL_MAP_KEY[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int nChars = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), nChars, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), nChars, out.data(), n, nullptr, nullptr);
  return out;
}

// Text data ends at its first NUL; the terminator may be missing.
std::wstring_view TextOf(const std::wstring& data, DWORD nBytes) {
  std::wstring_view text(data.data(), nBytes / sizeof(wchar_t));
  return text.substr(0, text.find(L'\0'));
}

class TKey {
 public:
  TKey(HKEY hRoot, const wchar_t* pPath) {
    if (::RegOpenKeyExW(hRoot, pPath, 0, KEY_QUERY_VALUE, &FhKey) != ERROR_SUCCESS) FhKey = nullptr;
  }
  ~TKey() {
    if (FhKey != nullptr) ::RegCloseKey(FhKey);
  }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;

  HKEY Get() const { return FhKey; }

 private:
  HKEY FhKey = nullptr;
};

}  // namespace

TSerialPortMap ReadSerialPortMap() {
  TSerialPortMap map;
  const TKey key(HKEY_LOCAL_MACHINE, cSERIAL_MAP_KEY);
  if (key.Get() == nullptr) return map;
  // Buffers as large as the key's longest name and data (lengths without
  // the terminator); grown if a value changes while we read.
  DWORD nMaxName = 0;
  DWORD nMaxData = 0;
  if (::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nMaxName,
                         &nMaxData, nullptr, nullptr) != ERROR_SUCCESS)
    return map;
  std::wstring name(nMaxName + 1, L'\0');
  std::wstring data(nMaxData / sizeof(wchar_t) + 1, L'\0');
  for (DWORD index = 0;;) {
    DWORD nName = static_cast<DWORD>(name.size());
    DWORD nData = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LONG rc = ::RegEnumValueW(key.Get(), index, name.data(), &nName, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &nData);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) {
      name.resize(name.size() * 2);
      data.resize(std::max<std::size_t>(data.size() * 2, nData / sizeof(wchar_t) + 1));
      continue;
    }
    ++index;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    map.emplace_back(Utf8(std::wstring_view(name.data(), nName)), Utf8(TextOf(data, nData)));
  }
  return map;
}

bool IsPortChange(std::uintptr_t wParam, std::intptr_t lParam) {
  if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) return false;
  const auto* pHeader = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  return pHeader != nullptr && pHeader->dbch_devicetype == DBT_DEVTYP_PORT;
}

}  // namespace vortel
