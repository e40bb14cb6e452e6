// The worker thread of an update and the frame transport it talks through.
//
// A frame is 8 bytes: the command with bit 0x80 set, six parameter bytes and
// a CRC-8/MAXIM over the first seven. The logger answers with a frame of the
// same shape whose first byte carries its flags. Each exchange gets up to
// five attempts; every failure leaves the worker as an EKvo, which Execute
// turns into exactly one final notification after the port has been closed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "link/uRS232.h"
#include "link/uWindowMessages.h"

namespace vortel {

inline constexpr std::size_t cFRAME_SIZE = 8;
inline constexpr std::size_t cFRAME_BUFFER_SIZE = 1501;
inline constexpr std::int32_t cLINK_BAUD = 9600;
inline constexpr int cTRANSFER_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds cATTEMPT_PAUSE{100};
inline constexpr std::chrono::milliseconds cSYNC_PAUSE{100};
// The highest percentage a worker posts; the window shows 100 only when the
// run has completed.
inline constexpr std::int32_t cPROGRESS_MAX = 99;
// Command number that stands for an all-zero synchronisation frame.
inline constexpr std::uint8_t cSYNC_COMMAND = 255;
inline constexpr std::uint8_t cCOMMAND_FLAG = 0x80;
// Bit of a reply's first byte by which the logger reports an error.
inline constexpr std::uint8_t cREPLY_ERROR_FLAG = 0x20;

// Set by the window to ask a running worker to stop; read before every
// frame attempt.
extern std::atomic<bool> CancelRequested;
// Whether the program's worker can stop after reading the devices'
// identity; the update unit sets it when it is part of the program.
extern std::atomic<bool> ReadInfoSupported;

// CRC-8/MAXIM (reflected polynomial 0x8C, initial value 0, no final XOR).
std::uint8_t Crc8(const std::uint8_t* pData, std::uint16_t nCount);
// Joins a 16-bit value that travels high byte first.
constexpr std::uint16_t MakeWord(std::uint8_t bHigh, std::uint8_t bLow) {
  return static_cast<std::uint16_t>(bHigh << 8 | bLow);
}

class TCommThread {
 public:
  // Stores the fields; the thread is started by CreateCommThread once the
  // object, subclass included, is fully built.
  TCommThread(THandleWindow hWindow, std::int32_t cmd, std::string sPort);
  virtual ~TCommThread();

  TCommThread(const TCommThread&) = delete;
  TCommThread& operator=(const TCommThread&) = delete;

  // Runs Execute on a thread of its own and hands the object to it: the
  // object frees itself when Execute has ended. Nobody waits for it.
  static void Start(std::unique_ptr<TCommThread> worker);

 protected:
  // The worker's body: opens the port, synchronises the line, runs the
  // update, closes the port and posts the one final notification.
  virtual void Execute();
  // The device conversation of the subclass.
  virtual void RunUpdate() = 0;
  // Every wait of the worker goes through here.
  virtual void Sleep(std::chrono::milliseconds duration);

  // Sends one frame with up to five attempts; true, or an EKvo.
  bool Transfer(bool bReply, std::uint8_t bCmd, std::uint8_t b1 = 0, std::uint8_t b2 = 0,
                std::uint8_t b3 = 0, std::uint8_t b4 = 0, std::uint8_t b5 = 0, std::uint8_t b6 = 0);
  // One attempt with the frame in FTxBuffer; false for a failed attempt.
  bool TransferOnce(bool bReply);
  void SetProgress(std::int32_t iDone, std::int32_t iTotal);
  void ResetProgress();
  void ClosePort();
  // Posts a notification to FhWindow; never waits for the window.
  void Notify(std::uint32_t uKind, std::int32_t iPayload) const;
  // Keeps the port layer's reason for the failed call and raises EKvo 11
  // with the call's name.
  [[noreturn]] void FailedPortCall(const char* pCall);

  std::int32_t FCmd;
  std::array<std::uint8_t, cFRAME_BUFFER_SIZE> FTxBuffer{};
  std::array<std::uint8_t, cFRAME_BUFFER_SIZE> FRxBuffer{};
  THandleWindow FhWindow;
  std::string FsPort;
  TPortHandle FhPort = cINVALID_PORT_HANDLE;
  std::int32_t FnProgres = 0;
  // Why the open or a port call failed, for the window; none otherwise.
  TPortError FPortError;
};

// The worker class of a run: builds a worker that is not yet started.
using TCommThreadClass =
    std::unique_ptr<TCommThread> (*)(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort);

template <class TWorker>
std::unique_ptr<TCommThread> MakeCommThread(THandleWindow hWindow, std::int32_t cmd,
                                            const std::string& sPort) {
  return std::make_unique<TWorker>(hWindow, cmd, sPort);
}

// The class every run uses; none until the program chooses one at start-up.
extern TCommThreadClass CommThreadClass;

// Builds a worker of CommThreadClass and starts it; false when no class has
// been chosen.
bool CreateCommThread(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort);

}  // namespace vortel
