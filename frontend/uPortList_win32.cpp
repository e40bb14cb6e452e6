#include "link/uWin32.h"

// After <windows.h>: the device set-up API and the configuration manager.
#include <cfgmgr32.h>
#include <initguid.h>
#include <setupapi.h>
// The GUID of the "Ports" device class, defined here (initguid.h).
#include <devguid.h>

#include <string>

#include "frontend/uPortList.h"
#include "link/uPortMap.h"

namespace vortel {
namespace {

// How many devices above a port the USB device may be: a serial driver's
// device sits on its USB device (or on an interface of a composite one).
constexpr int cMAX_PARENTS = 4;
constexpr std::wstring_view cDEVICE_PREFIX = L"\\\\.\\";

std::wstring Wide(const std::string& s) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The "PortName" a port device's driver gave it ("COM5"); empty without one.
std::wstring PortNameOf(HDEVINFO hSet, SP_DEVINFO_DATA& device) {
  HKEY hKey = ::SetupDiOpenDevRegKey(hSet, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (hKey == INVALID_HANDLE_VALUE) return {};
  wchar_t name[MAX_PATH] = {};
  DWORD nBytes = sizeof name - sizeof(wchar_t);
  DWORD type = 0;
  const LONG status = ::RegQueryValueExW(hKey, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &nBytes);
  ::RegCloseKey(hKey);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(name) : std::wstring();
}

// The USB device at or above a device node, as its instance ID names it.
std::optional<TUsbIdentity> UsbIdentityAbove(DEVINST node) {
  for (int i = 0; i <= cMAX_PARENTS; ++i) {
    wchar_t id[MAX_DEVICE_ID_LEN] = {};
    if (::CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return std::nullopt;
    if (auto identity = UsbIdentityFromDeviceId(Narrow(id))) return identity;
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return std::nullopt;
    node = parent;
  }
  return std::nullopt;
}

// The present port device named sPort and the USB device above it.
std::optional<TUsbIdentity> UsbIdentityOfComPort(std::wstring sPort) {
  if (sPort.starts_with(cDEVICE_PREFIX)) sPort.erase(0, cDEVICE_PREFIX.size());
  if (sPort.empty()) return std::nullopt;
  HDEVINFO hSet = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (hSet == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<TUsbIdentity> identity;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(hSet, i, &device); ++i) {
    if (::CompareStringOrdinal(PortNameOf(hSet, device).c_str(), -1, sPort.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
    identity = UsbIdentityAbove(device.DevInst);
    break;
  }
  ::SetupDiDestroyDeviceInfoList(hSet);
  return identity;
}

}  // namespace

std::vector<std::string> GetComPortList() { return VirtualComPorts(ReadSerialPortMap()); }

std::vector<std::string> GetComPortList(const std::filesystem::path&) { return GetComPortList(); }

std::optional<TUsbIdentity> UsbIdentityOf(const std::string& sPort, const std::filesystem::path&) {
  return UsbIdentityOf(sPort);
}

std::optional<TUsbIdentity> UsbIdentityOf(const std::string& sPort) { return UsbIdentityOfComPort(Wide(sPort)); }

}  // namespace vortel
