// One owned POSIX file descriptor, closed when it goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace vortel::sim {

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

}  // namespace vortel::sim
