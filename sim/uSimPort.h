// A port inside this process that carries frames to a simulated logger, so
// that a whole update worker runs against the model without a terminal.
//
// The line between host and logger keeps time of its own, which moves only
// when the host waits on it: a read that waits for bytes, a timed read, or
// Wait for a pause the host spends elsewhere. So every time-out and delay
// is exact and costs no real time. Bytes written are taken 8 at a time as
// frames (a shorter write waits for the rest); the logger handles frames
// one after the other and each reply comes back as soon as the logger has
// handled its frame, a late one after its delay, and after a freeze the
// logger takes no frame until the freeze is over. With a baud rate every
// byte also takes its time on the line, both ways, as it would on a serial
// line. A purge throws away what has reached the host; what is still on
// its way, or waits at the logger, comes all the same. Once the logger is
// gone (a scheduled fault) or the line's time limit has passed, every port
// call fails as on a device that was pulled out. Through a USB adapter
// (SetAdapter) the bytes to the host pass its stage, which holds them and
// hands them on in packets; what it holds when the host purges still comes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/uAdapterStage.h"
#include "sim/uLoggerSim.h"
#include "link/uRS232.h"

namespace vortel::sim {

// Whole replies the host read at once (8 bytes, CRC right), by what they
// were, and how many of each the host went on with. Whether it went on is
// seen on the line: it did, unless it then waited for bytes and got some,
// spent cATTEMPT_PAUSE reading (the pause after a failed attempt),
// or sent the same frame again after an earlier frame's reply.
struct TReplyWindows {
  std::uint64_t own = 0;  // the reply to the host's last frame
  std::uint64_t ownTaken = 0;
  std::uint64_t earlier = 0;  // a whole reply to an earlier frame
  std::uint64_t earlierTaken = 0;
  // Of those, one in place of the frame's own reply, which was lost: to any
  // host a reply, when its bytes are what its frame might get (as with
  // acknowledgements that are all alike).
  std::uint64_t replayed = 0;
  std::uint64_t replayedTaken = 0;
  std::uint64_t misaligned = 0;  // parts of two replies, or stray bytes with a reply
  std::uint64_t misalignedTaken = 0;
};

// The line to one model. Ports opened on it share it, so a reply still on
// its way when one port closes is there for the next, as on a real line.
class TSimLine {
 public:
  // iBaud 0: bytes take no time on the line.
  explicit TSimLine(std::shared_ptr<TLoggerModel> model, std::int32_t iBaud = 0);
  ~TSimLine();
  TSimLine(const TSimLine&) = delete;
  TSimLine& operator=(const TSimLine&) = delete;

  // Lets the line's time pass while the host does not read, as during a
  // pause of the host that is not spent on the line.
  void Wait(std::chrono::nanoseconds duration);
  // The line's time since it was made.
  std::chrono::nanoseconds Now() const;
  // From this time on every port call fails; TimeLimitReached tells
  // whether it came to that.
  void SetTimeLimit(std::chrono::nanoseconds limit);
  bool TimeLimitReached() const;
  TReplyWindows ReplyWindows() const;
  // The line runs through a USB adapter of that policy, from the line's
  // time 0 (set it before the first byte). Every open of a port on it then
  // raises RTS for a moment, as Linux's terminal layer does before the host
  // can lower it; RtsPulses counts them. A port on a line through a latency
  // timer tells its timer (TComPort::Latency).
  void SetAdapter(TAdapterPolicy policy);
  std::uint32_t RtsPulses() const;

 private:
  friend class TSimPort;
  struct TState;
  std::unique_ptr<TState> FState;
};

// A port on the model, for a test that drives it directly.
std::unique_ptr<TComPort> OpenSimPort(std::shared_ptr<TLoggerModel> model);
std::unique_ptr<TComPort> OpenSimPort(std::shared_ptr<TSimLine> line);

// Makes OpenComPort(sPort, ...) open a port on a line to the model. Like a
// real port it is open to one user at a time: a second open fails until the
// first port is closed. UnregisterComPort(sPort) removes it. The line is
// returned for a test that lets time pass on it.
std::shared_ptr<TSimLine> RegisterSimPort(const std::string& sPort, std::shared_ptr<TLoggerModel> model,
                                          std::int32_t iBaud = 0);

}  // namespace vortel::sim
