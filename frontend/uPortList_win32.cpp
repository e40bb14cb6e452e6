#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "frontend/uPortList.h"

namespace vortel {
namespace {

std::string Narrow(const wchar_t* pText, int nChars) {
  const int n = WideCharToMultiByte(CP_ACP, 0, pText, nChars, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, pText, nChars, text.data(), n, nullptr, nullptr);
  return text;
}

// The system's serial port map: (device name, port name) in enumeration
// order; empty when the key does not open. The key is only read.
std::vector<std::pair<std::string, std::string>> ReadSerialMap() {
  std::vector<std::pair<std::string, std::string>> map;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return map;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD nName = 256;
    wchar_t data[256];
    DWORD nData = sizeof data;
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, index, name, &nName, nullptr, &type, reinterpret_cast<BYTE*>(data), &nData);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    int nChars = static_cast<int>(nData / sizeof(wchar_t));
    while (nChars > 0 && data[nChars - 1] == L'\0') --nChars;
    map.emplace_back(Narrow(name, static_cast<int>(nName)), Narrow(data, nChars));
  }
  RegCloseKey(key);
  return map;
}

}  // namespace

std::vector<std::string> GetComPortList() { return VirtualComPorts(ReadSerialMap()); }

std::vector<std::string> GetComPortList(const std::filesystem::path&) { return GetComPortList(); }

// The ports of the serial port map carry no USB identity here.
std::optional<TUsbIdentity> UsbIdentityOf(const std::string&, const std::filesystem::path&) { return std::nullopt; }

}  // namespace vortel
