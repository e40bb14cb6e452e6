// The FTDI driver's latency timer of a COM port, read from the registry: the
// driver keeps each device's settings under
// HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\<device>\<instance>\Device
// Parameters, with the port's name in PortName and the timer in
// LatencyTimer (milliseconds, a DWORD). Reading needs no administrator.
#include "link/uWin32.h"

#include "link/uAdapterLatency.h"

#include <string>

#include "link/uAscii.h"

namespace vortel {
namespace {

// Relative to HKEY_LOCAL_MACHINE, which AdapterLatency passes as the parent.
constexpr wchar_t cFTDI_ENUM_KEY[] = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
constexpr wchar_t cDEVICE_PARAMETERS[] = L"Device Parameters";
constexpr wchar_t cPORT_NAME_VALUE[] = L"PortName";
constexpr wchar_t cLATENCY_VALUE[] = L"LatencyTimer";
constexpr DWORD cKEY_NAME_MAX = 256;

// Owns one registry key opened for reading and closes it on destruction. A failed open leaves a
// null handle, which callers test through Get() before they read. Copying is deleted because two
// owners would close the same handle twice.
class TKey {
 public:
  TKey(HKEY hParent, const std::wstring& sPath) {
    if (::RegOpenKeyExW(hParent, sPath.c_str(), 0, KEY_READ, &FhKey) != ERROR_SUCCESS) FhKey = nullptr;
  }
  ~TKey() {
    if (FhKey != nullptr) ::RegCloseKey(FhKey);
  }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;

  HKEY Get() const { return FhKey; }

  // The name of the subkey at index; empty past the last.
  std::wstring SubKey(DWORD index) const {
    std::wstring name(cKEY_NAME_MAX, L'\0');
    // In characters: the terminator counts on the way in but not on the way out, so the resize
    // below leaves exactly the name.
    DWORD nName = cKEY_NAME_MAX;
    if (::RegEnumKeyExW(FhKey, index, name.data(), &nName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return {};
    name.resize(nName);
    return name;
  }

  std::wstring Text(const wchar_t* pName) const {
    std::wstring data(cKEY_NAME_MAX, L'\0');
    // The size is in bytes both ways. "COM5" stored with its terminator comes back as 10 bytes, so
    // 5 characters, and the cut at the first null leaves the 4 that SamePort compares.
    DWORD nBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    if (::RegQueryValueExW(FhKey, pName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &nBytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      return {};
    data.resize(nBytes / sizeof(wchar_t));
    return data.substr(0, data.find(L'\0'));
  }

  // None when the value is missing, has another type or does not fit a DWORD.
  std::optional<DWORD> Number(const wchar_t* pName) const {
    DWORD value = 0;
    DWORD nBytes = sizeof value;
    DWORD type = 0;
    if (::RegQueryValueExW(FhKey, pName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &nBytes) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return std::nullopt;
    return value;
  }

 private:
  HKEY FhKey = nullptr;
};

// Port names are ASCII ("COM5"); Windows compares them without case.
bool SamePort(const std::wstring& sName, std::string_view sPort) {
  if (sName.size() != sPort.size()) return false;
  for (std::size_t i = 0; i < sName.size(); ++i) {
    // Tested before the cast, which would drop the high bits: 0x0143 would become 0x43, a "C".
    if (sName[i] > 0x7F) return false;
    if (LowerAscii(std::string(1, static_cast<char>(sName[i]))) != LowerAscii(sPort.substr(i, 1))) return false;
  }
  return true;
}

}  // namespace

// Walks the device keys and, below each, its instance keys, until a PortName matches sPort.
std::optional<TAdapterLatency> AdapterLatency(std::string_view sPort) {
  const TKey ftdi(HKEY_LOCAL_MACHINE, cFTDI_ENUM_KEY);
  if (ftdi.Get() == nullptr) return std::nullopt;
  for (DWORD iDevice = 0;; ++iDevice) {
    const std::wstring sDevice = ftdi.SubKey(iDevice);
    if (sDevice.empty()) return std::nullopt;
    const TKey device(ftdi.Get(), sDevice);
    // A device key that did not open skips this loop, and the search goes on with the next device.
    for (DWORD iInstance = 0; device.Get() != nullptr; ++iInstance) {
      const std::wstring sInstance = device.SubKey(iInstance);
      if (sInstance.empty()) break;
      const TKey parameters(device.Get(), sInstance + L"\\" + cDEVICE_PARAMETERS);
      if (parameters.Get() == nullptr || !SamePort(parameters.Text(cPORT_NAME_VALUE), sPort)) continue;
      const auto nMs = parameters.Number(cLATENCY_VALUE);
      // The first match decides: without a readable timer the search ends here.
      if (!nMs) return std::nullopt;
      return TAdapterLatency{static_cast<std::uint32_t>(*nMs), TLatencySource::Registry};
    }
  }
}

}  // namespace vortel
