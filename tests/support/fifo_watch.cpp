/*
 * Runs a thread that retries a non-blocking write open on the FIFO it created, and records a
 * success as a reader seen.
 */
#include "support/fifo_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace vortel::test {
namespace {

constexpr std::chrono::milliseconds cPOLL{5};

}  // namespace

bool TFifoWatch::Supported() { return true; }

TFifoWatch::TFifoWatch(std::filesystem::path path) : FPath(std::move(path)) {
  FbCreated = ::mkfifo(FPath.c_str(), 0600) == 0;
  if (!FbCreated) return;
  FWatch = std::thread([this] {
    while (!FbStop.load()) {
      // Fails with ENXIO while nobody has the FIFO open for reading.
      const int fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        FbReaderSeen = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(cPOLL);
    }
  });
}

TFifoWatch::~TFifoWatch() {
  FbStop = true;
  // The thread uses this object's members, so it must end before they go; without a FIFO none was
  // started.
  if (FWatch.joinable()) FWatch.join();
  std::error_code ignored;
  if (FbCreated) std::filesystem::remove(FPath, ignored);
}

}  // namespace vortel::test
