// A FIFO that notices a reader. Opening a FIFO for reading waits for a
// writer; a thread here keeps trying to open it for writing without waiting,
// which succeeds only while someone opens it for reading. It then notes the
// reader and lets it go on (it sees an empty file), so that a program that
// should never have opened the FIFO fails its test instead of hanging.
#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace vortel::test {

class TFifoWatch {
 public:
  // Creates the FIFO at path (its folder must exist) and starts watching.
  explicit TFifoWatch(std::filesystem::path path);
  // Stops watching and removes the FIFO.
  ~TFifoWatch();
  TFifoWatch(const TFifoWatch&) = delete;
  TFifoWatch& operator=(const TFifoWatch&) = delete;

  // Whether this system has FIFOs at all (Windows has none; there the
  // watch creates nothing).
  static bool Supported();
  bool Created() const { return FbCreated; }
  bool ReaderSeen() const { return FbReaderSeen.load(); }

 private:
  std::filesystem::path FPath;
  bool FbCreated = false;
  std::atomic<bool> FbStop{false};
  std::atomic<bool> FbReaderSeen{false};
  std::thread FWatch;
};

}  // namespace vortel::test
