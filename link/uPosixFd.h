// POSIX helpers shared by the serial port and the simulated logger: one
// owned file descriptor, closed when it goes, and the poll time-out for a
// deadline. Included by POSIX sources only.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace vortel {

class TFileDescriptor {
 public:
  TFileDescriptor() noexcept = default;
  explicit TFileDescriptor(int fd) noexcept : FFd(fd) {}
  ~TFileDescriptor() { Reset(); }
  TFileDescriptor(TFileDescriptor&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) {
      Reset(std::exchange(other.FFd, -1));
    }
    return *this;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const noexcept { return FFd; }
  bool Valid() const noexcept { return FFd >= 0; }

  void Reset(int fd = -1) noexcept {
    if (FFd >= 0) {
      // Not retried on EINTR: on Linux the descriptor is gone either way.
      static_cast<void>(::close(FFd));
    }
    FFd = fd;
  }

 private:
  int FFd = -1;
};

// Milliseconds for poll until the deadline, rounded up so that a wait does
// not end just short of it and spin on zero time-outs.
inline int PollTimeout(std::chrono::steady_clock::time_point deadline) {
  const auto remaining = deadline - std::chrono::steady_clock::now();
  if (remaining <= std::chrono::steady_clock::duration::zero()) {
    return 0;
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(ms, INT_MAX));
}

}  // namespace vortel
