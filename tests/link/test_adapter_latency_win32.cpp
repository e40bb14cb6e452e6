// The FTDI driver's latency timer read from the registry: the tests write
// device keys of their own under the driver's key in
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\FTDIBUS (Wine's registry
// when run under Wine) and remove them again.
#include "link/uWin32.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "link/uAdapterLatency.h"

namespace vortel::test {
namespace {

constexpr wchar_t cFTDI_PATH[] = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
// Device names of the tests' own, so that nothing else is touched.
constexpr wchar_t cDEVICE_SLOW[] = L"VID_0403+PID_6001+VTLTEST1A";
constexpr wchar_t cDEVICE_FAST[] = L"VID_0403+PID_6015+VTLTEST2A";
constexpr wchar_t cDEVICE_NO_TIMER[] = L"VID_0403+PID_6014+VTLTEST3A";

class FtdiRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AddDevice(cDEVICE_SLOW, L"COM71", 16) || !AddDevice(cDEVICE_FAST, L"COM72", 1) ||
        !AddDevice(cDEVICE_NO_TIMER, L"COM73", std::nullopt))
      GTEST_SKIP() << "the device keys cannot be written here (no administrator rights)";
  }

  void TearDown() override {
    for (const wchar_t* pDevice : {cDEVICE_SLOW, cDEVICE_FAST, cDEVICE_NO_TIMER})
      ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(cFTDI_PATH) + L"\\" + pDevice).c_str());
  }

  // The device's instance 0000 with its Device Parameters, as the driver
  // keeps them.
  static bool AddDevice(const wchar_t* pDevice, const wchar_t* pPort, std::optional<DWORD> latency) {
    const std::wstring sPath = std::wstring(cFTDI_PATH) + L"\\" + pDevice + L"\\0000\\Device Parameters";
    HKEY hKey = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, sPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                          nullptr) != ERROR_SUCCESS)
      return false;
    const std::wstring sPort = pPort;
    bool bOk = ::RegSetValueExW(hKey, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(sPort.c_str()),
                                static_cast<DWORD>((sPort.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    if (latency)
      bOk = bOk && ::RegSetValueExW(hKey, L"LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*latency),
                                    sizeof(DWORD)) == ERROR_SUCCESS;
    ::RegCloseKey(hKey);
    return bOk;
  }
};

TEST_F(FtdiRegistry, LatencyTimerOfThePortsDevice) {
  EXPECT_EQ(AdapterLatency("COM71"), (TAdapterLatency{16, TLatencySource::Registry}));
  // Windows compares port names without regard to case.
  EXPECT_EQ(AdapterLatency("com72"), (TAdapterLatency{1, TLatencySource::Registry}));
  EXPECT_FALSE(AdapterLatency("COM73")) << "a device without the value";
  EXPECT_FALSE(AdapterLatency("COM7")) << "a prefix of a port name";
  EXPECT_FALSE(AdapterLatency("COM99"));
  EXPECT_FALSE(AdapterLatency(""));
}

}  // namespace
}  // namespace vortel::test
