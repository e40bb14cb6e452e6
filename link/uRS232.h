// Serial port access: opens a named port in the one line setting the device
// link uses (raw 8N1, no flow control, DTR on, RTS off), and gives the frame
// transport the port calls it needs.
//
// A port is named by a 32-bit handle, all bits set meaning "no port". Behind
// the handle stands a TComPort: the system's serial port (one implementation
// per platform, in a file of its own), or a port registered in-process under
// a name, as tests and the simulated logger do.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/uAdapterLatency.h"

namespace vortel {

using TPortHandle = std::uint32_t;
inline constexpr TPortHandle cINVALID_PORT_HANDLE = 0xFFFFFFFFu;

// Queue sizes requested from the driver (where the platform has them).
inline constexpr std::uint32_t cPORT_QUEUE_SIZE = 1000;

// Read time-out: a read returns once all requested bytes came, or after
// cREAD_TIMEOUT_PER_BYTE per requested byte plus cREAD_TIMEOUT_CONSTANT with
// whatever came until then. A write is given cWRITE_TIMEOUT_PER_BYTE per byte.
inline constexpr std::chrono::milliseconds cREAD_TIMEOUT_PER_BYTE{1};
inline constexpr std::chrono::milliseconds cREAD_TIMEOUT_CONSTANT{200};
inline constexpr std::chrono::milliseconds cWRITE_TIMEOUT_PER_BYTE{1};

constexpr std::chrono::milliseconds ReadTimeout(std::size_t nBytes) {
  return cREAD_TIMEOUT_PER_BYTE * static_cast<long>(nBytes) + cREAD_TIMEOUT_CONSTANT;
}
constexpr std::chrono::milliseconds WriteTimeout(std::size_t nBytes) {
  return cWRITE_TIMEOUT_PER_BYTE * static_cast<long>(nBytes);
}

// Why the port layer failed, in a small closed set, with the operating
// system's own error code (errno on POSIX, GetLastError on Windows; 0 when
// the system gave none). The numbers travel in notifications: keep them.
enum class TPortFailure : std::uint8_t {
  None = 0,
  NotFound = 1,      // no device of that name, or no name at all
  AccessDenied = 2,  // the user may not open the device
  Busy = 3,          // another program holds the port
  NotSerial = 4,     // it opens, but it is no serial device
  Other = 5,         // anything else: setup refused, driver error
  Gone = 6,          // the device went away while it was open
};
inline constexpr std::uint8_t cPORT_FAILURE_LAST = static_cast<std::uint8_t>(TPortFailure::Gone);

struct TPortError {
  TPortFailure failure = TPortFailure::None;
  std::int32_t iOsError = 0;

  friend bool operator==(const TPortError&, const TPortError&) = default;
};

// The failure of the last port-layer call that failed on this thread, as
// errno is for the C library: read it right after the failing call. Each
// call of the handle API below (open, close and the four port calls)
// clears it first; a failure that its port did not explain counts as
// Other without a code.
TPortError LastPortError();
// For port implementations: records why the current call fails.
void SetPortError(TPortFailure failure, std::int32_t iOsError = 0);

// The operating system's text for one of its error codes (strerror,
// FormatMessage), without a trailing full stop; empty for 0.
std::string SystemErrorText(std::int32_t iOsError);

// A process that has the port open.
struct TPortHolder {
  std::int64_t iPid = 0;
  std::string sName;
};
// The processes that have the system's port of that name open, where the
// system lets us see them (on Linux: /proc/*/fd of the processes we may
// look into); empty when none is found or the platform cannot tell.
std::vector<TPortHolder> FindPortHolders(std::string_view sPort);
// The name of the group that owns the port's device node; empty when the
// platform has no such thing or it cannot be found.
std::string PortOwnerGroup(std::string_view sPort);

// When the bytes of a port's last read had all come, counted from the start
// of the write before it, on the port's own clock (an in-process line keeps
// its own); and the time one byte takes on the port's line, where the port
// can vouch that every byte takes it: zero where bytes may come faster than
// a serial line carries them (a pseudo-terminal, an in-process port without
// a baud rate).
struct TReadTiming {
  std::chrono::nanoseconds sinceWrite{0};
  std::chrono::nanoseconds byteTime{0};
};

// One open port. Each call returns false only when the call itself failed
// (the device is gone, the driver refused); a read or write that simply ran
// out of time returns true with the count of bytes that made it.
class TComPort {
 public:
  virtual ~TComPort() = default;

  // Clears the port's error state; fails when the device has gone away.
  virtual bool ClearError() = 0;
  // Discards everything waiting in the input and output queues.
  virtual bool Purge() = 0;
  // Writes under the write time-out; nWritten tells how many bytes went out.
  virtual bool Write(std::span<const std::uint8_t> data, std::size_t& nWritten) = 0;
  // Reads up to data.size() bytes under the read time-out; nRead tells how
  // many came (possibly none).
  virtual bool Read(std::span<std::uint8_t> data, std::size_t& nRead) = 0;
  // Reads what comes within the given time: returns once data is full or
  // the time is up, with nRead bytes (possibly none). The port's own read
  // time-out is left as it was.
  virtual bool ReadFor(std::span<std::uint8_t> data, std::chrono::milliseconds duration, std::size_t& nRead) = 0;
  // The latency timer of the port's USB adapter in force since the open,
  // where the system keeps one (link/uAdapterLatency.h); none otherwise.
  virtual std::optional<TAdapterLatency> Latency() const { return std::nullopt; }
  // The timing of the last Read after the last Write; a port that keeps no
  // time vouches for no line.
  virtual TReadTiming LastReadTiming() const { return {}; }
  // A call that fails may say why with SetPortError.
};

// Opens the system's serial port of that name at the baud rate, exclusively,
// in the line setting above; nullptr when any step failed, with nothing left
// open and the reason in LastPortError. Implemented once per platform.
std::unique_ptr<TComPort> OpenSystemPort(std::string_view sPort, std::int32_t iBaud);

// In-process ports: OpenComPort asks the factory registered under exactly
// that name instead of the system. A factory returning nullptr makes the
// open fail (with the reason it set by SetPortError, if any).
using TComPortFactory = std::function<std::unique_ptr<TComPort>(std::string_view sPort, std::int32_t iBaud)>;
void RegisterComPort(std::string sPort, TComPortFactory factory);
void UnregisterComPort(const std::string& sPort);

// Opens the port; cINVALID_PORT_HANDLE when it cannot be opened or set up.
TPortHandle OpenComPort(std::string_view sPort, std::int32_t iBaud);
// Closes the port; false for a handle that names no open port.
bool CloseComPort(TPortHandle hPort);

// The port calls of the frame transport, on a handle from OpenComPort. Each
// returns false when the call failed, an unknown handle included.
bool PortClearError(TPortHandle hPort);
bool PortPurge(TPortHandle hPort);
bool PortWrite(TPortHandle hPort, std::span<const std::uint8_t> data, std::size_t& nWritten);
bool PortRead(TPortHandle hPort, std::span<std::uint8_t> data, std::size_t& nRead);
bool PortReadFor(TPortHandle hPort, std::span<std::uint8_t> data, std::chrono::milliseconds duration,
                 std::size_t& nRead);
// The open port's adapter latency (TComPort::Latency); none for an unknown
// handle.
std::optional<TAdapterLatency> PortLatency(TPortHandle hPort);
// The port's TReadTiming; no line vouched for when the handle names no port.
TReadTiming PortReadTiming(TPortHandle hPort);

}  // namespace vortel
