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
// The pause after a failed attempt and after each synchronisation frame. It
// is spent reading the line, so that whatever comes in it is thrown away
// rather than left for the next attempt.
inline constexpr std::chrono::milliseconds cATTEMPT_PAUSE{100};
inline constexpr std::chrono::milliseconds cSYNC_PAUSE{100};
// A reply can come later than any pause: the logger answers every frame it
// gets, in order, so when one reply is held back (the logger was busy or
// stopped for a while), every attempt sent meanwhile is answered right
// after it. So once an attempt has failed, the line is "unsettled": bytes
// that came during a pause are drained until this long has passed without
// one, and the reply of a following attempt counts only if the line then
// stays quiet this long; more bytes mean that reply was an earlier frame's.
// The window must outlast the gap between a held-back reply and the reply
// to the frame queued behind it: at 9600 baud (about 1 ms a byte) that
// frame and its reply take 8.3 ms each on the line, a USB adapter may hold
// bytes back up to 16 ms, and the logger needs a few ms to answer, so the
// next reply starts well within 50 ms. Longer would only slow retries: the
// check is made after failed attempts and at the start of a run, never on
// the normal path, and a reply that is 300 to 400 ms late (after the read
// time-out of 208 ms and the pause) is caught either way.
// On a settled line too the check is made for a reply that carries the
// error flag and for the reply to a decisive frame (TransferDecisive): bytes
// before a reply (a relay, noise, a reply sent again) make the first 8 bytes
// a misaligned window, which passes the CRC once in 256 times; the rest of
// the reply then follows it within the window.
inline constexpr std::chrono::milliseconds cQUIET_WINDOW{50};
// The line's own clock: a frame takes 8 byte times to reach the logger and
// its reply 8 more to come back, so bytes that are all there sooner than
// this many byte times after the write began were on the line before the
// logger had the frame: they are not its reply. One byte time less than the
// 16 leaves room for a logger whose clock runs a little fast. Only a port
// that vouches for its line's byte time is held to it (TReadTiming).
inline constexpr std::int64_t cEARLIEST_REPLY_BYTES = 2 * 8 - 1;
// A logger that brought no byte in this many attempts of a frame in a row
// has stopped answering: the run ends as one without an answer (result 30)
// and is repeated, and the repeat identifies the logger again. One lost
// reply is retried within the run; a logger taken away and another put in
// its place is not, even within a second.
inline constexpr int cSILENT_ATTEMPTS_MAX = 2;
// A line that never falls quiet must not hold the worker: a drain ends
// after this many windows that still brought bytes. The next attempt then
// fails its quiet check, so such a line ends as one that does not answer.
inline constexpr int cDRAIN_WINDOWS_MAX = 40;
// Bytes taken from the line at once while draining.
inline constexpr std::size_t cDRAIN_BUFFER_SIZE = 256;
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
  // The worker's waits go through here, except the pauses between attempts
  // and after the synchronisation frames, which are spent reading the line
  // (DrainLine) and pass in the port's own time.
  virtual void Sleep(std::chrono::milliseconds duration);

  // Sends one frame with up to five attempts; true, or an EKvo. On a
  // settled line its reply is taken at once when the line's clock allows
  // it to be this frame's.
  bool Transfer(bool bReply, std::uint8_t bCmd, std::uint8_t b1 = 0, std::uint8_t b2 = 0, std::uint8_t b3 = 0,
                std::uint8_t b4 = 0, std::uint8_t b5 = 0, std::uint8_t b6 = 0);
  // The same with a reply, for a frame whose reply decides how the run goes
  // on: its reply counts only when nothing follows it within the quiet
  // window (cQUIET_WINDOW, or longer where the worker waits anyway before
  // its next frame), on a settled line as well. A reply that is, byte for
  // byte, the reply taken for the frame before (another frame) may be that
  // reply sent again in place of this frame's own: unless the logger has
  // given two frames the same reply before, the frame goes out once more.
  bool TransferDecisive(std::uint8_t bCmd, std::uint8_t b1 = 0, std::uint8_t b2 = 0, std::uint8_t b3 = 0,
                        std::uint8_t b4 = 0, std::uint8_t b5 = 0, std::uint8_t b6 = 0,
                        std::chrono::milliseconds quietWindow = cQUIET_WINDOW);
  // One attempt with the frame in FTxBuffer; false for a failed attempt. A
  // quiet window above zero makes the reply count only when the line then
  // stays quiet that long.
  bool TransferOnce(bool bReply, std::chrono::milliseconds quietWindow = std::chrono::milliseconds{0});
  // Whether the last Transfer found the line out of step as it went out: bytes
  // waiting, or at its first attempt a reply that came too soon or was
  // followed by more. Then the reply taken for the frame before it may not have
  // been that frame's own, and a caller that used it must not trust it.
  bool ReplyBeforeInDoubt() const { return FbReplyBeforeInDoubt; }
  // How often the line was found out of step so far (see above): a caller
  // that compares the count before and after a run of frames learns whether
  // any reply among them is in doubt.
  std::uint64_t OutOfStepCount() const { return FnOutOfStep; }
  // How many attempts have failed so far in this run.
  std::uint64_t FailedAttempts() const { return FnFailedAttempts; }
  // Spends the pause reading and discarding whatever comes; when anything
  // came, goes on until a whole cQUIET_WINDOW passes without a byte (at
  // most cDRAIN_WINDOWS_MAX windows). How many bytes came.
  std::size_t DrainLine(std::chrono::milliseconds pause);
  // True when nothing comes within the window; what comes is discarded.
  bool LineStaysQuiet(std::chrono::milliseconds window = cQUIET_WINDOW);
  // Reads for that long into FDrainBuffer; how many bytes came.
  std::size_t Discard(std::chrono::milliseconds duration);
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
  // Whether a reply may still be on its way from an earlier frame or run:
  // set at the start of a run and by every failed attempt, cleared by a
  // reply after which the line stayed quiet.
  bool FbLineUnsettled = true;
  std::array<std::uint8_t, cDRAIN_BUFFER_SIZE> FDrainBuffer{};
  // The reply taken for the last frame; none after a frame without one.
  std::array<std::uint8_t, cFRAME_SIZE> FLastReply{};
  bool FbLastReply = false;
  // The logger gave two frames in a row the same reply: its replies may be
  // alike, and a decisive reply equal to the one before proves nothing.
  bool FbAlikeReplies = false;
  std::uint64_t FnOutOfStep = 0;
  std::uint64_t FnFailedAttempts = 0;
  bool FbReplyBeforeInDoubt = false;
  // The last attempt's read brought no byte at all.
  bool FbAttemptSilent = false;
  // The next attempt follows a reply that was taken: it looks for bytes
  // behind that reply before it purges.
  bool FbLookBehindReply = false;

 private:
  // Builds the frame in FTxBuffer and sends it with its attempts; a quiet
  // window above zero marks a decisive frame. Every failure is raised.
  void TransferFrame(bool bReply, std::chrono::milliseconds quietWindow, std::uint8_t bCmd, std::uint8_t b1,
                     std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6);
  // The attempts of the frame in FTxBuffer; every failure is raised.
  void SendFrame(bool bReply, std::chrono::milliseconds quietWindow);
  // The line was seen out of step: bytes where none belong.
  void FoundOutOfStep() { ++FnOutOfStep; }
};

// The worker class of a run: builds a worker that is not yet started.
using TCommThreadClass = std::unique_ptr<TCommThread> (*)(THandleWindow hWindow, std::int32_t cmd,
                                                          const std::string& sPort);

template <class TWorker>
std::unique_ptr<TCommThread> MakeCommThread(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort) {
  return std::make_unique<TWorker>(hWindow, cmd, sPort);
}

// The class every run uses; none until the program chooses one at start-up.
extern TCommThreadClass CommThreadClass;

// Builds a worker of CommThreadClass and starts it; false when no class has
// been chosen.
bool CreateCommThread(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort);

}  // namespace vortel
