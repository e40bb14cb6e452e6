// The system's serial port on Windows: a communications device opened
// through the Win32 API. The driver's own time-outs (COMMTIMEOUTS) carry the
// read and write deadlines, so the calls are plain synchronous ReadFile and
// WriteFile.
#include "link/uWin32.h"

#include "link/uRS232.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vortel {
namespace {

// Device namespace prefix; COM10 and above can only be opened through it,
// and it works for COM1..COM9 as well.
constexpr std::wstring_view cDEVICE_PREFIX = L"\\\\.\\";

// Filler for the DCB's control characters. None of them is in use (no
// XON/XOFF, no error or event character), but each gets a defined value.
constexpr char cUNUSED_CONTROL_CHAR = 0x20;
constexpr char cXON_CHAR = 0x11;
constexpr char cXOFF_CHAR = 0x13;

constexpr DWORD ToDword(std::chrono::milliseconds duration) { return static_cast<DWORD>(duration.count()); }

// Room for one system error text; longer ones are cut.
constexpr DWORD cERROR_TEXT_SIZE = 512;

std::int32_t ErrorCode(DWORD dwError) { return static_cast<std::int32_t>(dwError); }

// Records why the call under way failed; false, for the caller to return.
bool Fail(TPortFailure failure, DWORD dwError) {
  SetPortError(failure, ErrorCode(dwError));
  return false;
}

// Why CreateFileW refused the port. A COM port that another program holds
// answers "access denied" (it is opened without sharing), so that is busy.
TPortFailure OpenFailure(DWORD dwError) {
  switch (dwError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST: return TPortFailure::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return TPortFailure::Busy;
    default: return TPortFailure::Other;
  }
}

// Why a setup call on the opened device failed: a device without the
// communications functions is no serial port.
TPortFailure SetupFailure(DWORD dwError) {
  return dwError == ERROR_INVALID_FUNCTION || dwError == ERROR_NOT_SUPPORTED ? TPortFailure::NotSerial
                                                                             : TPortFailure::Other;
}

// Why a call on an open port failed: USB serial drivers answer these once
// the adapter is gone. "Not ready" is what a device that is no longer
// connected (STATUS_DEVICE_NOT_CONNECTED) comes back as, and what Wine
// answers for a terminal that hung up.
TPortFailure IoFailure(DWORD dwError) {
  switch (dwError) {
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED: return TPortFailure::Gone;
    default: return TPortFailure::Other;
  }
}

bool FailedIo() {
  const DWORD dwError = ::GetLastError();
  return Fail(IoFailure(dwError), dwError);
}

// The largest transfer one ReadFile/WriteFile call can take.
std::size_t ClampToDword(std::size_t nBytes) {
  return std::min<std::size_t>(nBytes, std::numeric_limits<DWORD>::max());
}

// The port name as a device path; empty when the name is no valid UTF-8.
std::wstring DevicePath(std::string_view sPort) {
  if (sPort.empty() || sPort.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int nChars = static_cast<int>(sPort.size());
  const int nWide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, sPort.data(), nChars, nullptr, 0);
  if (nWide <= 0) {
    return {};
  }
  std::wstring sPath{cDEVICE_PREFIX};
  const std::size_t nPrefix = sPath.size();
  sPath.resize(nPrefix + static_cast<std::size_t>(nWide));
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, sPort.data(), nChars, sPath.data() + nPrefix, nWide) !=
      nWide) {
    return {};
  }
  return sPath;
}

// Raw 8N1, no flow control of any kind, DTR and RTS left to us (RTS stays
// off, DTR is raised after the setup). Every field is set, so that nothing
// from an earlier user of the port carries over.
DCB LineSettings(std::int32_t iBaud) {
  static_assert(sizeof(DCB) == 28, "DCB layout as the driver expects it");
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = static_cast<DWORD>(iBaud);
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = 0;
  dcb.fDummy2 = 0;
  dcb.wReserved = 0;
  dcb.XonLim = 0;
  dcb.XoffLim = 0;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  // XON/XOFF is off, but SetCommState refuses equal XON and XOFF
  // characters, so these two keep their usual values.
  dcb.XonChar = cXON_CHAR;
  dcb.XoffChar = cXOFF_CHAR;
  dcb.ErrorChar = cUNUSED_CONTROL_CHAR;
  dcb.EofChar = cUNUSED_CONTROL_CHAR;
  dcb.EvtChar = cUNUSED_CONTROL_CHAR;
  dcb.wReserved1 = 0;
  return dcb;
}

// A read ends when all bytes came or after the per-byte plus constant time;
// a write gets its per-byte time. No interval time-out: gaps between bytes
// do not end a read early.
COMMTIMEOUTS PortTimeouts() {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = ToDword(cREAD_TIMEOUT_PER_BYTE);
  timeouts.ReadTotalTimeoutConstant = ToDword(cREAD_TIMEOUT_CONSTANT);
  timeouts.WriteTotalTimeoutMultiplier = ToDword(cWRITE_TIMEOUT_PER_BYTE);
  timeouts.WriteTotalTimeoutConstant = 0;
  return timeouts;
}

// One read that ends when the buffer is full or the given time is up: no
// interval time-out, no per-byte part. A time of zero must not become all
// zeros (which means "wait for ever"): it is the documented "return at once
// with what is there" (interval MAXDWORD, both totals 0).
COMMTIMEOUTS TimedReadTimeouts(std::chrono::milliseconds duration) {
  COMMTIMEOUTS timeouts = PortTimeouts();
  timeouts.ReadTotalTimeoutMultiplier = 0;
  if (duration <= std::chrono::milliseconds::zero()) {
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = 0;
    return timeouts;
  }
  timeouts.ReadIntervalTimeout = 0;
  // MAXDWORD itself is reserved in some combinations; nobody waits that long.
  timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(
      std::min<std::chrono::milliseconds::rep>(duration.count(), MAXDWORD - 1));
  return timeouts;
}

class THandle {
 public:
  explicit THandle(HANDLE h) noexcept : FHandle(h) {}
  ~THandle() {
    if (Valid()) {
      ::CloseHandle(FHandle);
    }
  }
  THandle(THandle&& other) noexcept : FHandle(std::exchange(other.FHandle, INVALID_HANDLE_VALUE)) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle& operator=(THandle&&) = delete;

  HANDLE Get() const noexcept { return FHandle; }
  bool Valid() const noexcept { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }

 private:
  HANDLE FHandle;
};

// Wine maps a COM port onto any Unix terminal, a pseudo-terminal among
// them, whose bytes take no line time; Windows' own COM ports lead to a
// serial line (an adapter's or the machine's).
bool RunsUnderWine() {
  const HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll");
  return hNtdll != nullptr && ::GetProcAddress(hNtdll, "wine_get_version") != nullptr;
}

// Start, eight data bits and stop bit.
constexpr std::int64_t cLINE_BITS_PER_BYTE = 10;

std::chrono::nanoseconds LineByteTime(std::int32_t iBaud) {
  if (RunsUnderWine()) {
    return std::chrono::nanoseconds{0};
  }
  return std::chrono::nanoseconds{std::chrono::seconds{cLINE_BITS_PER_BYTE}} / iBaud;
}

class TWin32ComPort final : public TComPort {
 public:
  TWin32ComPort(THandle handle, std::int32_t iBaud, std::optional<TAdapterLatency> latency)
      : FHandle(std::move(handle)), FLatency(latency), FByteTime(LineByteTime(iBaud)) {}

  std::optional<TAdapterLatency> Latency() const override { return FLatency; }

  bool ClearError() override {
    DWORD errors = 0;
    COMSTAT stat{};
    return ::ClearCommError(FHandle.Get(), &errors, &stat) != FALSE || FailedIo();
  }

  bool Purge() override { return ::PurgeComm(FHandle.Get(), PURGE_RXCLEAR | PURGE_TXCLEAR) != FALSE || FailedIo(); }

  bool Write(std::span<const std::uint8_t> data, std::size_t& nWritten) override {
    FWriteStart = std::chrono::steady_clock::now();
    DWORD nDone = 0;
    const BOOL bOk = ::WriteFile(FHandle.Get(), data.data(), static_cast<DWORD>(ClampToDword(data.size())), &nDone,
                                 nullptr);
    nWritten = nDone;
    return bOk != FALSE || FailedIo();
  }

  bool Read(std::span<std::uint8_t> data, std::size_t& nRead) override {
    DWORD nDone = 0;
    const BOOL bOk = ::ReadFile(FHandle.Get(), data.data(), static_cast<DWORD>(ClampToDword(data.size())), &nDone,
                                nullptr);
    FReadDone = std::chrono::steady_clock::now();
    nRead = nDone;
    return bOk != FALSE || FailedIo();
  }

  TReadTiming LastReadTiming() const override { return {FReadDone - FWriteStart, FByteTime}; }

  // The driver's time-outs are switched to the given time for one ReadFile
  // and then set back to the port's own, so that Read keeps its time-out.
  bool ReadFor(std::span<std::uint8_t> data, std::chrono::milliseconds duration, std::size_t& nRead) override {
    nRead = 0;
    COMMTIMEOUTS timed = TimedReadTimeouts(duration);
    if (!::SetCommTimeouts(FHandle.Get(), &timed)) {
      return FailedIo();
    }
    DWORD nDone = 0;
    const BOOL bOk = ::ReadFile(FHandle.Get(), data.data(), static_cast<DWORD>(ClampToDword(data.size())), &nDone,
                                nullptr);
    // The read's own reason, not the restore's, if both fail.
    const DWORD dwReadError = bOk ? ERROR_SUCCESS : ::GetLastError();
    nRead = nDone;
    COMMTIMEOUTS own = PortTimeouts();
    const BOOL bRestored = ::SetCommTimeouts(FHandle.Get(), &own);
    if (!bOk) {
      return Fail(IoFailure(dwReadError), dwReadError);
    }
    return bRestored != FALSE || FailedIo();
  }

 private:
  THandle FHandle;
  std::optional<TAdapterLatency> FLatency;
  std::chrono::nanoseconds FByteTime;
  std::chrono::steady_clock::time_point FWriteStart{};
  std::chrono::steady_clock::time_point FReadDone{};
};

}  // namespace

std::unique_ptr<TComPort> OpenSystemPort(std::string_view sPort, std::int32_t iBaud) {
  SetPortError(TPortFailure::None);
  if (sPort.empty()) {
    Fail(TPortFailure::NotFound, ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  const std::wstring sPath = DevicePath(sPort);
  if (sPath.empty()) {
    Fail(TPortFailure::NotFound, ERROR_INVALID_NAME);
    return nullptr;
  }
  if (iBaud <= 0) {
    Fail(TPortFailure::Other, ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // No sharing: the port is ours alone while open.
  THandle handle{::CreateFileW(sPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  if (!handle.Valid()) {
    const DWORD dwError = ::GetLastError();
    Fail(OpenFailure(dwError), dwError);
    return nullptr;
  }
  const HANDLE h = handle.Get();
  // A pipe or a disk opens as well; a serial port is a character device.
  if (::GetFileType(h) != FILE_TYPE_CHAR) {
    Fail(TPortFailure::NotSerial, ERROR_INVALID_FUNCTION);
    return nullptr;
  }
  DCB dcb = LineSettings(iBaud);
  COMMTIMEOUTS timeouts = PortTimeouts();
  if (!::SetCommState(h, &dcb) || !::SetupComm(h, cPORT_QUEUE_SIZE, cPORT_QUEUE_SIZE) ||
      !::SetCommTimeouts(h, &timeouts) || !::EscapeCommFunction(h, SETDTR)) {
    const DWORD dwError = ::GetLastError();
    Fail(SetupFailure(dwError), dwError);
    return nullptr;  // handle closes itself
  }
  // The FTDI driver's timer is only read: changing it needs an administrator
  // and a reconnect, which is the user's to do.
  return std::make_unique<TWin32ComPort>(std::move(handle), iBaud, AdapterLatency(sPort));
}

std::string SystemErrorText(std::int32_t iOsError) {
  if (iOsError == 0) {
    return {};
  }
  wchar_t text[cERROR_TEXT_SIZE] = {};
  const DWORD nChars = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(iOsError), 0, text, cERROR_TEXT_SIZE, nullptr);
  const int nBytes = nChars == 0 ? 0
                                 : ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(nChars), nullptr, 0,
                                                         nullptr, nullptr);
  if (nBytes <= 0) {
    return "error " + std::to_string(iOsError);
  }
  std::string sText(static_cast<std::size_t>(nBytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(nChars), sText.data(), nBytes, nullptr, nullptr);
  // The system's texts end with a full stop and a line break.
  while (!sText.empty() &&
         (sText.back() == '\r' || sText.back() == '\n' || sText.back() == ' ' || sText.back() == '.')) {
    sText.pop_back();
  }
  return sText;
}

// Windows tells which program holds a COM port only through its kernel
// handle tables, which a user program does not read.
std::vector<TPortHolder> FindPortHolders(std::string_view /*sPort*/) { return {}; }

// COM ports have no owning group to join.
std::string PortOwnerGroup(std::string_view /*sPort*/) { return {}; }

}  // namespace vortel
