// The system's serial port map read from the registry, and the device-change
// broadcasts that announce a port. The map tests write their own values into
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM (Wine's registry when run
// under Wine) and put back what was there before.
#include "link/uWin32.h"
// After windows.h, which it needs.
#include <dbt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "link/uPortMap.h"

namespace vortel::test {
namespace {

constexpr wchar_t cMAP_PATH[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

using TNames = std::vector<std::string>;

struct TSavedValue {
  std::wstring name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// The map's values as the registry enumerates them, read here with plain
// calls: the order the code under test must keep.
std::vector<TSavedValue> EnumerateValues(HKEY hKey) {
  std::vector<TSavedValue> values;
  for (DWORD index = 0;; ++index) {
    std::wstring name(32768, L'\0');
    std::vector<BYTE> data(65536);
    DWORD nName = static_cast<DWORD>(name.size());
    DWORD nData = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (::RegEnumValueW(hKey, index, name.data(), &nName, nullptr, &type, data.data(), &nData) != ERROR_SUCCESS)
      break;
    name.resize(nName);
    data.resize(nData);
    values.push_back({name, type, data});
  }
  return values;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t ch : text) out.push_back(static_cast<char>(ch));  // the tests' names are ASCII
  return out;
}

// Empties the map for one test and restores it afterwards; a map key that
// did not exist before is removed again.
class SerialPortMap : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD disposition = 0;
    // HARDWARE is a volatile key, whose new subkeys must be volatile too.
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, cMAP_PATH, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                          &FhKey, &disposition) != ERROR_SUCCESS)
      GTEST_SKIP() << "the serial port map cannot be written here (no administrator rights)";
    FbCreated = disposition == REG_CREATED_NEW_KEY;
    FSaved = EnumerateValues(FhKey);
    Clear();
  }

  void TearDown() override {
    if (FhKey == nullptr) return;
    Clear();
    for (const auto& v : FSaved)
      ::RegSetValueExW(FhKey, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    ::RegCloseKey(FhKey);
    if (FbCreated) ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, cMAP_PATH);
  }

  void Clear() {
    for (const auto& v : EnumerateValues(FhKey)) ::RegDeleteValueW(FhKey, v.name.c_str());
  }

  void SetRaw(const std::wstring& name, DWORD type, const void* pData, std::size_t nBytes) {
    ASSERT_EQ(::RegSetValueExW(FhKey, name.c_str(), 0, type, static_cast<const BYTE*>(pData),
                               static_cast<DWORD>(nBytes)),
              ERROR_SUCCESS);
  }
  // A string value with its terminator, as the system writes them.
  void Set(const std::wstring& name, const std::wstring& port) {
    SetRaw(name, REG_SZ, port.c_str(), (port.size() + 1) * sizeof(wchar_t));
  }

  // The map as the registry enumerates it now, for the ASCII values of the
  // tests.
  TSerialPortMap Enumerated() const {
    TSerialPortMap rows;
    for (const auto& v : EnumerateValues(FhKey)) {
      std::wstring data(reinterpret_cast<const wchar_t*>(v.data.data()), v.data.size() / sizeof(wchar_t));
      data.resize(std::min(data.size(), data.find(L'\0')));
      rows.emplace_back(Narrow(v.name), Narrow(data));
    }
    return rows;
  }

  HKEY FhKey = nullptr;
  bool FbCreated = false;
  std::vector<TSavedValue> FSaved;
};

TEST_F(SerialPortMap, ListsTheVirtualPortsInTheMapsOrder) {
  Set(L"\\Device\\Serial0", L"COM1");
  Set(L"\\Device\\VCP0", L"COM5");
  Set(L"\\DEVICE\\vcp3", L"COM7");
  Set(L"\\Device\\Serial1\\device\\vcp", L"COM9");
  Set(L"\\Device\\VCP10", L"COM12");

  const TSerialPortMap map = ReadSerialPortMap();
  EXPECT_EQ(map, Enumerated()) << "every row, in the order the registry enumerates them";

  const TNames ports = VirtualComPorts(map);
  TNames expected;
  for (const auto& [sDevice, sPort] : Enumerated())
    if (sPort == "COM5" || sPort == "COM7" || sPort == "COM12") expected.push_back(sPort);
  EXPECT_EQ(ports, expected);
  TNames sorted = ports;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (TNames{"COM12", "COM5", "COM7"}));
}

// What programs and drivers may leave in the map: data without its
// terminator or with text after a NUL, names longer than a port name ever
// is, a port name beyond ASCII, a value that is not text.
TEST_F(SerialPortMap, ReadsEveryFormOfValue) {
  const wchar_t unterminated[] = {L'C', L'O', L'M', L'2', L'1'};
  SetRaw(L"\\Device\\VCP1", REG_SZ, unterminated, sizeof unterminated);
  const wchar_t withNul[] = L"COM4\0junk";
  SetRaw(L"\\Device\\VCP2", REG_SZ, withNul, sizeof withNul);
  Set(L"\\Device\\VCP3" + std::wstring(400, L'x'), L"COM13");
  Set(L"\\Device\\VCP4", L"COM\u00FC");
  const DWORD number = 5;
  SetRaw(L"\\Device\\VCP5", REG_DWORD, &number, sizeof number);

  TNames ports = VirtualComPorts(ReadSerialPortMap());
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(ports, (TNames{"COM13", "COM21", "COM4", "COM\xC3\xBC"}));
}

TEST_F(SerialPortMap, MissingKeyGivesNoPortsAndIsNotCreated) {
  Set(L"\\Device\\VCP0", L"COM5");
  ASSERT_EQ(::RegDeleteKeyW(HKEY_LOCAL_MACHINE, cMAP_PATH), ERROR_SUCCESS);

  EXPECT_TRUE(ReadSerialPortMap().empty());
  HKEY hKey = nullptr;
  EXPECT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, cMAP_PATH, 0, KEY_READ, &hKey), ERROR_FILE_NOT_FOUND)
      << "reading the map created its key";
  if (hKey != nullptr) ::RegCloseKey(hKey);

  // Put the key back for TearDown.
  ::RegCloseKey(FhKey);
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, cMAP_PATH, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &FhKey, nullptr),
            ERROR_SUCCESS);
}

// ---------------------------------------------------------------------------
// Device-change broadcasts

// A device header of the given type on a page of its own, and a page that
// must not be touched: reading it ends the test program.
class DeviceChange : public ::testing::Test {
 protected:
  void SetUp() override {
    FpPages = static_cast<BYTE*>(::VirtualAlloc(nullptr, 2 * cPAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(FpPages, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(::VirtualProtect(FpPages + cPAGE, cPAGE, PAGE_NOACCESS, &old));
  }
  void TearDown() override {
    if (FpPages != nullptr) ::VirtualFree(FpPages, 0, MEM_RELEASE);
  }

  std::intptr_t Header(DWORD deviceType) {
    auto* pHeader = reinterpret_cast<DEV_BROADCAST_HDR*>(FpPages);
    *pHeader = DEV_BROADCAST_HDR{};
    pHeader->dbch_size = sizeof(DEV_BROADCAST_HDR);
    pHeader->dbch_devicetype = deviceType;
    return reinterpret_cast<std::intptr_t>(pHeader);
  }
  std::intptr_t Untouchable() const { return reinterpret_cast<std::intptr_t>(FpPages + cPAGE); }

  static constexpr std::size_t cPAGE = 4096;
  BYTE* FpPages = nullptr;
};

TEST_F(DeviceChange, ArrivalOrRemovalOfAPortOnly) {
  struct TCase {
    const char* what;
    std::uintptr_t wParam;
    DWORD deviceType;
    bool bPortChange;
  };
  const TCase cases[] = {
      {"port arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, true},
      {"port removed", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, true},
      {"volume arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, false},
      {"volume removed", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, false},
      {"interface arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, false},
      {"port about to go", DBT_DEVICEREMOVEPENDING, DBT_DEVTYP_PORT, false},
      {"port removal asked", DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_PORT, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsPortChange(c.wParam, Header(c.deviceType)), c.bPortChange) << c.what;
  EXPECT_FALSE(IsPortChange(DBT_DEVICEARRIVAL, 0)) << "no header";
}

// Other events carry no header, or one of another kind: lParam is not read.
TEST_F(DeviceChange, OtherEventsDoNotReadTheHeader) {
  for (const std::uintptr_t wParam : {std::uintptr_t{DBT_DEVNODES_CHANGED}, std::uintptr_t{DBT_CONFIGCHANGED},
                                      std::uintptr_t{DBT_QUERYCHANGECONFIG}, std::uintptr_t{DBT_DEVICEREMOVEPENDING},
                                      std::uintptr_t{DBT_CUSTOMEVENT}, std::uintptr_t{0}})
    EXPECT_FALSE(IsPortChange(wParam, Untouchable())) << wParam;
}

}  // namespace
}  // namespace vortel::test
