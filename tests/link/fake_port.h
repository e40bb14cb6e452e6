// An in-memory port for the frame transport's tests. It answers each read
// from a script of replies, stays silent when the script is empty, can fail
// any of its calls, and records every call in one event log that the test
// worker's waits and the window's notifications are written to as well, so
// a test sees the exact order of what happened. Timed reads (ReadFor, the
// worker's drains) get bytes from a script of their own, and are logged
// with their time, so that no real time passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/uRS232.h"

namespace vortel::test {

using TBytes = std::vector<std::uint8_t>;

// A reply frame with the right CRC over the seven given bytes.
TBytes GoodReply(std::uint8_t b0, std::uint8_t b1 = 0, std::uint8_t b2 = 0, std::uint8_t b3 = 0, std::uint8_t b4 = 0,
                 std::uint8_t b5 = 0, std::uint8_t b6 = 0);
// The same frame with its CRC byte spoiled.
TBytes CorruptReply(std::uint8_t b0, std::uint8_t b1 = 0);
std::string Hex(const TBytes& bytes);

class TFakeLine {
 public:
  enum class TCall { Clear, Purge, Write, Read, ReadFor };

  // Registers a port under a fresh name; unregistered again on destruction.
  TFakeLine();
  ~TFakeLine();
  TFakeLine(const TFakeLine&) = delete;
  TFakeLine& operator=(const TFakeLine&) = delete;

  const std::string& Name() const { return FsName; }

  // What the next reads get, in order; an empty entry is a silent attempt.
  void Script(std::vector<TBytes> replies);
  // What the next timed reads get, in order; an empty entry, or none left:
  // nothing came in that time.
  void ScriptTimed(std::vector<TBytes> bytes);
  // What the next reads that do not wait (a look at what is waiting) get,
  // in order; none left: nothing is waiting.
  void ScriptWaiting(std::vector<TBytes> bytes);
  // Makes the port vouch for that byte time on its line; the next replies
  // come that long after their writes, in order, the others 16 byte times
  // after (a frame and its reply on the line).
  void ScriptTiming(std::chrono::nanoseconds byteTime, std::vector<std::chrono::nanoseconds> sinceWrite);
  // Called at every timed read that waits, e.g. to press Cancel during a
  // pause.
  void OnTimedRead(std::function<void(int nTimedReads)> hook);
  // Makes that call fail from now on, saying why when a reason is given.
  void Fail(TCall call, TPortError why = {});
  // Writes take at most this many bytes.
  void LimitWrite(std::size_t nBytes);
  // Makes the open itself fail, saying why when a reason is given.
  void RefuseOpen(TPortError why = {});

  void Log(const std::string& sEvent);
  std::vector<std::string> Events() const;
  std::vector<TBytes> Written() const;
  int Opens() const;

 private:
  struct TState;
  class TPort;
  std::string FsName;
  std::shared_ptr<TState> FState;
};

}  // namespace vortel::test
