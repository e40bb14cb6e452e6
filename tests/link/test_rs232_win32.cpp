// The Win32 serial port: what opening a port does to the port, the read
// time-outs, a device that goes away, and that a failed open leaves nothing
// open.
//
// VORTEL_TEST_COM_PORT names a silent serial port the tests may change the
// setting of. Under Wine (as CTest sets it up) it is a pseudo-terminal, and
// simulated loggers on further COM ports come from the simulator broker
// (VORTEL_SIM_BROKER); a pseudo-terminal has no modem lines, so Wine runs
// with a preloaded library that answers for them and records every change
// in the file VORTEL_MODEM_LINES_LOG names. Wine does not refuse a second
// open of a serial device, so the exclusive open is checked on Windows only.
#include "link/uWin32.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "link/uCommThread.h"
#include "link/uRS232.h"
#include "support/update_cases.h"
#include "support/wine_logger.h"

namespace vortel::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr std::size_t cFRAME = 8;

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
// before; closing it leaves no handle behind.
TEST_F(Win32ComPort, OpenWritesTheLineSetting) {
  HANDLE h = OpenRaw();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
  SetForeignSetting(h);
  ::CloseHandle(h);

  FirstUseOfThePortLayer();
  const HANDLE hNext = NextHandle();
  const TPortHandle hPort = OpenComPort(FsPort, 9600);
  ASSERT_NE(hPort, cINVALID_PORT_HANDLE)
      << "failure " << int(LastPortError().failure) << ", system error " << LastPortError().iOsError;
  EXPECT_TRUE(CloseComPort(hPort));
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
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
}

// Another rate is written as it is asked for.
TEST_F(Win32ComPort, OpenWritesTheRequestedRate) {
  const TPortHandle hPort = OpenComPort(FsPort, 115200);
  ASSERT_NE(hPort, cINVALID_PORT_HANDLE);
  CloseComPort(hPort);
  HANDLE h = OpenRaw();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
  EXPECT_EQ(ReadSetting(h).BaudRate, 115200u);
  ::CloseHandle(h);
}

// The modem lines as the preloaded library last recorded them for a
// terminal: "DTR=1 RTS=0"; empty when it recorded nothing.
std::string LastModemLines(const std::string& sLog) {
  // Wine's drive Z: is the Unix root.
  std::ifstream log("Z:" + sLog);
  std::string sLine;
  std::string sLast;
  while (std::getline(log, sLine)) sLast = sLine;
  const auto start = sLast.find(" DTR=");
  return start == std::string::npos ? "" : sLast.substr(start + 1);
}

// After a successful open DTR is on and RTS is off, as the logger's
// interface expects.
TEST_F(Win32ComPort, OpenRaisesDtrAndLeavesRtsOff) {
  const char* pLog = std::getenv("VORTEL_MODEM_LINES_LOG");
  if (!UnderWine() || pLog == nullptr) GTEST_SKIP() << "the modem lines are read back under Wine only";
  std::ofstream{std::string("Z:") + pLog, std::ios::trunc}.flush();
  // RTS raised first, so that only the open can lower it.
  HANDLE h = OpenRaw();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::EscapeCommFunction(h, SETRTS)) << "modem lines not answered: is the library preloaded?";
  ::CloseHandle(h);

  const TPortHandle hPort = OpenComPort(FsPort, 9600);
  ASSERT_NE(hPort, cINVALID_PORT_HANDLE);
  EXPECT_EQ(LastModemLines(pLog), "DTR=1 RTS=0");
  CloseComPort(hPort);
}

// Runs a port call on a thread of its own and says how long it took; none
// when it has not ended after a few seconds (a read time-out that waits
// for ever). Such a call is left behind, blocked.
std::optional<TClock::duration> Timed(std::function<void()> call) {
  auto done = std::make_shared<std::promise<TClock::duration>>();
  auto result = done->get_future();
  std::thread([done, call = std::move(call)] {
    const auto start = TClock::now();
    call();
    done->set_value(TClock::now() - start);
  }).detach();
  if (result.wait_for(5s) != std::future_status::ready) return std::nullopt;
  return result.get();
}

// On a silent line a read of a frame ends after the port's read time-out
// (8 × 1 ms + 200 ms) with nothing, and a timed read that drains the line
// after its own time; a timed read of no time at once. The port's own
// time-out is back after a timed read.
TEST_F(Win32ComPort, ReadsEndAfterTheirTimeOnASilentLine) {
  const TPortHandle hPort = OpenComPort(FsPort, 9600);
  ASSERT_NE(hPort, cINVALID_PORT_HANDLE);
  // Whatever an earlier user left in the queue goes first.
  ASSERT_TRUE(PortPurge(hPort));
  // A busy machine makes a read end a little late, never early. (Measured
  // under Wine: 208 to 219 ms, 101 to 105 ms, 0 to 7 ms.)
  constexpr auto cLATE = 150ms;
  constexpr auto cEARLY = 5ms;
  struct TCase {
    const char* name;
    std::function<bool(std::span<std::uint8_t>, std::size_t&)> read;
    std::chrono::milliseconds time;
  };
  const auto read = [hPort](std::span<std::uint8_t> b, std::size_t& n) { return PortRead(hPort, b, n); };
  const TCase cases[] = {
      {"a read of a frame", read, ReadTimeout(cFRAME)},
      {"the timed read of a drain",
       [hPort](std::span<std::uint8_t> b, std::size_t& n) { return PortReadFor(hPort, b, cATTEMPT_PAUSE, n); },
       cATTEMPT_PAUSE},
      {"a timed read of no time",
       [hPort](std::span<std::uint8_t> b, std::size_t& n) { return PortReadFor(hPort, b, 0ms, n); }, 0ms},
      {"a read after the timed ones", read, ReadTimeout(cFRAME)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = std::make_shared<std::array<std::uint8_t, cFRAME>>();
    auto nRead = std::make_shared<std::size_t>(99);
    auto bOk = std::make_shared<bool>(false);
    const auto elapsed = Timed([=, read = c.read] { *bOk = read(*buffer, *nRead); });
    ASSERT_TRUE(elapsed) << "the read did not end";
    EXPECT_TRUE(*bOk);
    EXPECT_EQ(*nRead, 0u);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*elapsed);
    EXPECT_GE(ms, c.time - cEARLY);
    EXPECT_LE(ms, c.time + cLATE);
  }
  CloseComPort(hPort);
}

// Simulated loggers come from the broker under Wine; elsewhere there is none.
// GTEST_SKIP returns from the test body, also from inside the block.
#define SKIP_WITHOUT_SIMULATED_LOGGERS()                                   \
  do {                                                                     \
    if (std::getenv("VORTEL_SIM_BROKER") == nullptr) {                     \
      GTEST_SKIP() << "no simulator broker: VORTEL_SIM_BROKER is not set"; \
    }                                                                      \
  } while (false)

// A reply is read as soon as its 8 bytes have come, not after the time-out.
TEST_F(Win32ComPort, ReadEndsOnceTheFrameCame) {
  SKIP_WITHOUT_SIMULATED_LOGGERS();
  TWineLogger logger(Device(26113, 3, 3));
  ASSERT_FALSE(logger.Port().empty()) << logger.Error();
  const TPortHandle hPort = OpenComPort(logger.Port(), 9600);
  ASSERT_NE(hPort, cINVALID_PORT_HANDLE);
  std::array<std::uint8_t, cFRAME> frame{0x81, 0, 0, 0, 0, 0, 0, 0};
  frame[7] = Crc8(frame.data(), cFRAME - 1);
  std::size_t nWritten = 0;
  ASSERT_TRUE(PortWrite(hPort, frame, nWritten));
  EXPECT_EQ(nWritten, cFRAME);
  std::array<std::uint8_t, cFRAME> reply{};
  std::size_t nRead = 0;
  const auto start = TClock::now();
  EXPECT_TRUE(PortRead(hPort, reply, nRead));
  EXPECT_LT(TClock::now() - start, ReadTimeout(cFRAME));
  ASSERT_EQ(nRead, cFRAME);
  EXPECT_EQ(Crc8(reply.data(), cFRAME - 1), reply[7]);
  EXPECT_EQ(reply[3], 26113 & 0xFF) << "the logger class, low byte";
  CloseComPort(hPort);
}

// When the device behind an open port goes away (here: the simulator ends
// and its terminal hangs up), clearing the port's errors, which starts
// every attempt of the frame transport, and writing fail and say that the
// device is gone; no call waits longer than its time-out. (Wine's terminal
// lets a purge or a read of a hung-up device succeed with nothing; Windows
// fails them too. Either way the next attempt's first call ends the run.)
TEST_F(Win32ComPort, VanishedDeviceFailsAsGoneWithoutWaiting) {
  SKIP_WITHOUT_SIMULATED_LOGGERS();
  struct TCase {
    const char* name;
    std::function<bool(TComPort&, std::span<std::uint8_t>, std::size_t&)> call;
    bool bMustFail;
  };
  const TCase cases[] = {
      {"ClearCommError", [](TComPort& p, auto, std::size_t&) { return p.ClearError(); }, true},
      {"WriteFile", [](TComPort& p, std::span<std::uint8_t> b, std::size_t& n) { return p.Write(b, n); }, true},
      {"PurgeComm", [](TComPort& p, auto, std::size_t&) { return p.Purge(); }, false},
      {"ReadFile", [](TComPort& p, std::span<std::uint8_t> b, std::size_t& n) { return p.Read(b, n); }, false},
      {"ReadFile, timed",
       [](TComPort& p, std::span<std::uint8_t> b, std::size_t& n) { return p.ReadFor(b, cATTEMPT_PAUSE, n); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TWineLogger logger(Device(26113, 3, 3));
    ASSERT_FALSE(logger.Port().empty()) << logger.Error();
    std::shared_ptr<TComPort> port = OpenSystemPort(logger.Port(), 9600);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->ClearError());
    logger.Stop();
    auto bOk = std::make_shared<bool>(true);
    auto error = std::make_shared<TPortError>();
    const auto elapsed = Timed([=, call = c.call] {
      std::array<std::uint8_t, cFRAME> buffer{};
      std::size_t n = 0;
      SetPortError(TPortFailure::None);
      *bOk = call(*port, buffer, n);
      *error = LastPortError();
    });
    ASSERT_TRUE(elapsed) << "the call did not end";
    EXPECT_LE(*elapsed, ReadTimeout(cFRAME) + 150ms);
    if (c.bMustFail) {
      EXPECT_FALSE(*bOk);
    }
    if (!*bOk) {
      EXPECT_EQ(error->failure, TPortFailure::Gone) << "system error " << error->iOsError;
    }
  }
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
