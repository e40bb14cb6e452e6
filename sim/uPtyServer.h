// Serves a simulated logger on a pseudo-terminal: a host opens the slave
// side as its serial port, and the server answers on the master side.
//
// The master stays open for the whole run, so the slave's path stays valid
// while hosts open and close it, run after run. The server also keeps a
// descriptor of its own on the slave, which spares it the hang-up a master
// sees whenever no host has the slave open; the host's exclusive open is
// not affected (that descriptor was there first and never reads).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "link/uPosixFd.h"
#include "sim/uAdapterStage.h"
#include "sim/uLoggerSim.h"
#include "sim/uSimOptions.h"

namespace vortel::sim {

// A frame whose bytes stop coming for this long is dropped, so that the
// server finds the start of the next one.
inline constexpr std::chrono::milliseconds cFRAME_GAP{50};
// Start, eight data bits and stop bit.
inline constexpr std::int64_t cBITS_PER_BYTE = 10;

class TPtyServer {
 public:
  // Opens the pseudo-terminal in raw mode; throws std::system_error when it
  // cannot.
  TPtyServer(std::shared_ptr<TLoggerModel> model, TServerOptions options);

  TPtyServer(const TPtyServer&) = delete;
  TPtyServer& operator=(const TPtyServer&) = delete;

  const std::string& SlavePath() const { return FsSlavePath; }

  // Serves until Stop() or, with bExitAfterRestart, a restart whose reply
  // the host has read. Throws std::system_error when waiting fails.
  void Run();

  // Makes Run return; safe from a signal handler and from any thread.
  void Stop() noexcept;

 private:
  using TClock = std::chrono::steady_clock;

  bool Serve(const TFrame& frame, TClock::time_point firstByte);
  void Send(std::span<const std::uint8_t> bytes, TClock::time_point start);
  void WriteAll(std::span<const std::uint8_t> bytes);
  bool Pause(std::chrono::milliseconds duration);
  bool StopRequested() const;
  void AwaitHostRead();
  // Through the adapter: hands on what it releases before `until` (or at
  // it, with bAt), sleeping until each release.
  void HandOn(TClock::time_point until, bool bAt = false);
  // When the adapter next releases; the far future when it holds nothing.
  TClock::time_point NextRelease() const;
  // Logs the opens of the terminal by a host since the last look.
  void NoteOpens();
  void Log(char direction, std::span<const std::uint8_t> bytes, std::string_view sNote = {});

  const std::shared_ptr<TLoggerModel> FModel;
  const TServerOptions FOptions;
  const TClock::duration FByteTime;
  TFileDescriptor FMaster;
  TFileDescriptor FSlave;
  TFileDescriptor FStopRead;
  TFileDescriptor FStopWrite;
  std::string FsSlavePath;
  TAdapterStage FStage;
  std::deque<std::uint8_t> FHeld;
  TClock::time_point FOrigin;  // the adapter's time 0
  TFileDescriptor FOpenWatch;  // inotify on the slave, with an adapter
};

}  // namespace vortel::sim
