// The Win32 serial port: what opening a port does to the port, and that a
// failed open leaves nothing open.
//
// VORTEL_TEST_COM_PORT names a serial port the tests may change the setting
// of (under Wine a COM port on a pseudo-terminal, which CTest sets up). Wine
// emulates a serial port on a pseudo-terminal only in part: DTR cannot be
// raised there, so OpenComPort fails at its last step, after the line
// setting has been written; and Wine does not refuse a second open of a
// serial device. What the tests read back is therefore the line setting
// the port keeps, and the exclusive open is checked on Windows only.
#include "link/uWin32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "link/uRS232.h"

namespace vortel::test {
namespace {

bool UnderWine() {
  const HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll");
  return hNtdll != nullptr && ::GetProcAddress(hNtdll, "wine_get_version") != nullptr;
}

// The handle a new object gets now. A freed handle is the next one handed
// out (Windows reuses the last freed, Wine the lowest free), so the value
// changes when a call in between left a handle open. (Wine counts no
// handles: GetProcessHandleCount gives 0.)
HANDLE NextHandle() {
  const HANDLE h = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(h, nullptr);
  ::CloseHandle(h);
  return h;
}

// The port layer makes some objects of its own (its locks) at its first
// use and keeps them: one open before counting, so that only what a call
// leaves behind is counted.
void FirstUseOfThePortLayer() { static_cast<void>(OpenComPort("COM250", 9600)); }

// Opening a port that is not there, or a name that is no port, gives the
// invalid handle and leaves no handle open.
TEST(Win32Port, NamesThatAreNoPortAreRefused) {
  const char* const names[] = {
      "COM250",         // no such port
      "",               // no name
      "NUL",            // a device, but no serial port: the setting is refused
      "COM\xC3",        // no UTF-8
      "NoSuchDevice9",  // no such device
  };
  FirstUseOfThePortLayer();
  for (const char* sName : names) {
    const HANDLE hNext = NextHandle();
    EXPECT_EQ(OpenComPort(sName, 9600), cINVALID_PORT_HANDLE) << sName;
    EXPECT_EQ(NextHandle(), hNext) << "a handle was left open by " << sName;
  }
}

// A port whose earlier user left another line setting behind.
class Win32ComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* pPort = std::getenv("VORTEL_TEST_COM_PORT");
    if (pPort == nullptr || *pPort == '\0') GTEST_SKIP() << "VORTEL_TEST_COM_PORT names no port to test on";
    FsPort = pPort;
    FsPath = L"\\\\.\\" + std::wstring(FsPort.begin(), FsPort.end());
  }

  HANDLE OpenRaw() const {
    return ::CreateFileW(FsPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  // 19200 baud, 7 data bits, even parity, two stop bits, hardware and
  // software flow control.
  static void SetForeignSetting(HANDLE h) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(::GetCommState(h, &dcb));
    dcb.BaudRate = 19200;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.fParity = 1;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    ASSERT_TRUE(::SetCommState(h, &dcb)) << ::GetLastError();
  }

  static DCB ReadSetting(HANDLE h) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(::GetCommState(h, &dcb));
    return dcb;
  }

  std::string FsPort;
  std::wstring FsPath;
};

// After OpenComPort the port runs at the requested rate, 8 data bits, no
// parity, one stop bit and without flow control, whatever it was set to
// before; and a failed open leaves no handle behind. (A pseudo-terminal
// always has 8 data bits without parity, so under Wine the rate, the stop
// bits and the flow control are what tells.)
TEST_F(Win32ComPort, OpenWritesTheLineSetting) {
  HANDLE h = OpenRaw();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
  SetForeignSetting(h);
  ::CloseHandle(h);

  FirstUseOfThePortLayer();
  const HANDLE hNext = NextHandle();
  const TPortHandle hPort = OpenComPort(FsPort, 9600);
  if (hPort != cINVALID_PORT_HANDLE) {
    EXPECT_TRUE(CloseComPort(hPort));
  } else {
    EXPECT_TRUE(UnderWine()) << "the port could not be opened";
  }
  EXPECT_EQ(NextHandle(), hNext) << "a handle was left open";

  h = OpenRaw();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
  const DCB dcb = ReadSetting(h);
  ::CloseHandle(h);
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.fParity, 0u);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
  EXPECT_EQ(dcb.fOutX, 0u);
  EXPECT_EQ(dcb.fInX, 0u);
}

// Another rate is written as it is asked for.
TEST_F(Win32ComPort, OpenWritesTheRequestedRate) {
  const TPortHandle hPort = OpenComPort(FsPort, 115200);
  if (hPort != cINVALID_PORT_HANDLE) CloseComPort(hPort);
  HANDLE h = OpenRaw();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
  EXPECT_EQ(ReadSetting(h).BaudRate, 115200u);
  ::CloseHandle(h);
}

// While another program holds the port, opening it fails without touching
// the port's setting.
TEST_F(Win32ComPort, APortHeldElsewhereIsRefusedUntouched) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not refuse a second open of a serial device";
  HANDLE h = OpenRaw();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
  SetForeignSetting(h);
  EXPECT_EQ(OpenComPort(FsPort, 9600), cINVALID_PORT_HANDLE);
  const DCB dcb = ReadSetting(h);
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  ::CloseHandle(h);
}

}  // namespace
}  // namespace vortel::test
