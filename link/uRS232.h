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
#include <span>
#include <string>
#include <string_view>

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
  virtual bool ReadFor(std::span<std::uint8_t> data, std::chrono::milliseconds duration,
                       std::size_t& nRead) = 0;
};

// Opens the system's serial port of that name at the baud rate, exclusively,
// in the line setting above; nullptr when any step failed, with nothing left
// open. Implemented once per platform.
std::unique_ptr<TComPort> OpenSystemPort(std::string_view sPort, std::int32_t iBaud);

// In-process ports: OpenComPort asks the factory registered under exactly
// that name instead of the system. A factory returning nullptr makes the
// open fail.
using TComPortFactory =
    std::function<std::unique_ptr<TComPort>(std::string_view sPort, std::int32_t iBaud)>;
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

}  // namespace vortel
