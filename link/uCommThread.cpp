#include "link/uCommThread.h"

#include <algorithm>
#include <exception>
#include <span>
#include <thread>
#include <utility>

#include "link/uExceptions1V0.h"
#include "link/uNotifications.h"

namespace vortel {

std::atomic<bool> CancelRequested{false};
std::atomic<bool> ReadInfoSupported{false};
TCommThreadClass CommThreadClass = nullptr;

namespace {

// The standard table of CRC-8/MAXIM, built at compile time from the
// reflected polynomial.
constexpr std::array<std::uint8_t, 256> MakeCrc8Table() {
  constexpr std::uint8_t cPOLY_REFLECTED = 0x8C;
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    auto crc = static_cast<std::uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint8_t>((crc & 1) ? (crc >> 1) ^ cPOLY_REFLECTED : crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr auto cCRC8_TABLE = MakeCrc8Table();

}  // namespace

std::uint8_t Crc8(const std::uint8_t* pData, std::uint16_t nCount) {
  std::uint8_t crc = 0;
  for (std::uint16_t i = 0; i < nCount; ++i) crc = cCRC8_TABLE[crc ^ pData[i]];
  return crc;
}

TCommThread::TCommThread(THandleWindow hWindow, std::int32_t cmd, std::string sPort)
    : FCmd(cmd), FhWindow(hWindow), FsPort(std::move(sPort)) {}

TCommThread::~TCommThread() { ClosePort(); }

void TCommThread::Start(std::unique_ptr<TCommThread> worker) {
  // The thread owns the worker: it is freed when Execute has ended. Nobody
  // joins the thread; the window only learns the end from the final
  // notification.
  std::thread([self = std::move(worker)] { self->Execute(); }).detach();
}

void TCommThread::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void TCommThread::Notify(std::uint32_t uKind, std::int32_t iPayload) const {
  PostWindowMessage(FhWindow, cWM_USER, uKind, iPayload);
}

bool TCommThread::Transfer(bool bReply, std::uint8_t bCmd, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                           std::uint8_t b4, std::uint8_t b5, std::uint8_t b6) {
  TransferFrame(bReply, std::chrono::milliseconds{0}, bCmd, b1, b2, b3, b4, b5, b6);
  return true;
}

bool TCommThread::TransferDecisive(std::uint8_t bCmd, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                                   std::uint8_t b4, std::uint8_t b5, std::uint8_t b6,
                                   std::chrono::milliseconds quietWindow) {
  TransferFrame(true, std::max(quietWindow, cQUIET_WINDOW), bCmd, b1, b2, b3, b4, b5, b6);
  return true;
}

void TCommThread::TransferFrame(bool bReply, std::chrono::milliseconds quietWindow, std::uint8_t bCmd,
                                std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5,
                                std::uint8_t b6) {
  std::array<std::uint8_t, cFRAME_SIZE> frame{};
  if (bCmd != cSYNC_COMMAND) {
    frame = {static_cast<std::uint8_t>(bCmd | cCOMMAND_FLAG), b1, b2, b3, b4, b5, b6, 0};
    frame[cFRAME_SIZE - 1] = Crc8(frame.data(), cFRAME_SIZE - 1);
  }
  // The same frame again (a fetch asked once more) may well get the same
  // reply, and the reply before would do no harm in its place.
  const bool bSameFrame = std::equal(frame.begin(), frame.end(), FTxBuffer.begin());
  std::ranges::copy(frame, FTxBuffer.begin());
  const std::array<std::uint8_t, cFRAME_SIZE> replyBefore = FLastReply;
  const bool bReplyBefore = FbLastReply && !bSameFrame;
  const std::uint64_t nOutOfStep = FnOutOfStep;
  SendFrame(bReply, quietWindow);
  const bool bRepeats = bReply && bReplyBefore && FLastReply == replyBefore;
  // A reply carries nothing that ties it to its frame. One that is, byte
  // for byte, the reply taken for the frame before may be that reply sent
  // again in place of this frame's own, which was lost; nothing need follow
  // it. For a decisive frame that matters: unless this logger is known to
  // give different frames the same reply, the frame goes out once more and
  // its reply counts only when the line stays quiet after it. Any other
  // reply is not looked at, or checked in its own way (a line's read-back),
  // so an equal reply costs no frame.
  if (bRepeats && quietWindow > std::chrono::milliseconds{0} && !FbAlikeReplies) {
    const bool bInDoubt = FbReplyBeforeInDoubt;
    FbLineUnsettled = true;
    SendFrame(true, quietWindow);
    FbReplyBeforeInDoubt = bInDoubt;
  } else if (bRepeats && FnOutOfStep == nOutOfStep) {
    FbAlikeReplies = true;
  }
}

void TCommThread::SendFrame(bool bReply, std::chrono::milliseconds quietWindow) {
  // Only the first attempt can find bytes behind the reply taken before.
  FbLookBehindReply = FbLastReply && !FbLineUnsettled;
  FbLastReply = false;
  const std::uint64_t nOutOfStep = FnOutOfStep;
  int nSilent = 0;
  for (int iLeft = cTRANSFER_ATTEMPTS;;) {
    if (CancelRequested.load()) throw EKvo(cEX_CANCELLED);
    const bool bFirst = iLeft == cTRANSFER_ATTEMPTS;
    const bool bDone = TransferOnce(bReply, quietWindow);
    FbLookBehindReply = false;
    // What the first attempt found on the line bears on the reply taken
    // for the frame before; later attempts follow this frame's own.
    if (bFirst) FbReplyBeforeInDoubt = FnOutOfStep != nOutOfStep;
    if (bDone) {
      FbLastReply = bReply;
      std::copy_n(FRxBuffer.begin(), cFRAME_SIZE, FLastReply.begin());
      return;
    }
    ++FnFailedAttempts;
    Notify(cMSG_ATTEMPT_FAILED, cTRANSFER_ATTEMPTS - iLeft + 1);
    FbLineUnsettled = true;
    nSilent = FbAttemptSilent ? nSilent + 1 : 0;
    if (--iLeft == 0 || nSilent == cSILENT_ATTEMPTS_MAX) throw EKvo(cEX_NO_ANSWER);
    if (DrainLine(cATTEMPT_PAUSE) > 0) nSilent = 0;
  }
}

bool TCommThread::TransferOnce(bool bReply, std::chrono::milliseconds quietWindow) {
  FbAttemptSilent = false;
  // The error state and both queues are cleared before every attempt; what
  // is still on its way then is dealt with below.
  if (!PortClearError(FhPort)) FailedPortCall("ClearCommError");
  // Bytes waiting behind the reply taken for the frame before: that reply
  // was followed by more, so it may not have been its frame's own.
  if (FbLookBehindReply && Discard(std::chrono::milliseconds{0}) > 0) FoundOutOfStep();
  if (!PortPurge(FhPort)) FailedPortCall("PurgeComm");

  std::size_t nWritten = 0;
  if (!PortWrite(FhPort, std::span(FTxBuffer.data(), cFRAME_SIZE), nWritten)) FailedPortCall("WriteFile");
  if (nWritten < cFRAME_SIZE) return false;
  if (!bReply) return true;

  std::size_t nRead = 0;
  if (!PortRead(FhPort, std::span(FRxBuffer.data(), cFRAME_SIZE), nRead)) FailedPortCall("ReadFile");
  if (nRead == 0) {
    FbAttemptSilent = true;
    return false;
  }
  if (nRead < cFRAME_SIZE || Crc8(FRxBuffer.data(), cFRAME_SIZE - 1) != FRxBuffer[cFRAME_SIZE - 1]) return false;
  // Complete sooner than the line could carry the frame and a reply: these
  // bytes were on their way before the logger had the frame, an earlier
  // reply (sent twice, or one behind its frame) or stray bytes with the
  // start of this one.
  const TReadTiming timing = PortReadTiming(FhPort);
  if (timing.byteTime > std::chrono::nanoseconds{0} && timing.sinceWrite < cEARLIEST_REPLY_BYTES * timing.byteTime) {
    FoundOutOfStep();
    return false;
  }
  // On an unsettled line this reply may be an earlier frame's; if so, this
  // frame's own reply follows it. On a settled line it may be a misaligned
  // window after stray bytes, or an earlier reply sent again, with the rest
  // or the own reply behind it. A settled line takes a reply at once all
  // the same (what follows it shows at the next frame, see
  // ReplyBeforeInDoubt); the error flag and a decisive reply are believed
  // only when the line stays quiet after them.
  const bool bErrorFlag = (FRxBuffer[0] & cREPLY_ERROR_FLAG) != 0;
  const bool bDecisive = quietWindow > std::chrono::milliseconds{0};
  if (FbLineUnsettled || bDecisive || bErrorFlag) {
    if (!LineStaysQuiet(bDecisive ? quietWindow : cQUIET_WINDOW)) {
      FoundOutOfStep();
      return false;
    }
    FbLineUnsettled = false;
  }
  // Only a reply that arrived intact is examined for the logger's error flag.
  if (bErrorFlag) throw EKvo(cEX_NOT_READY, "KVO Exception!");
  return true;
}

void TCommThread::FailedPortCall(const char* pCall) {
  FPortError = LastPortError();
  throw EKvo(cEX_PORT_ERROR, pCall);
}

std::size_t TCommThread::DrainLine(std::chrono::milliseconds pause) {
  std::size_t nCame = Discard(pause);
  std::size_t nAll = nCame;
  for (int i = 0; nCame > 0 && i < cDRAIN_WINDOWS_MAX; ++i) {
    nCame = Discard(cQUIET_WINDOW);
    nAll += nCame;
  }
  return nAll;
}

bool TCommThread::LineStaysQuiet(std::chrono::milliseconds window) { return Discard(window) == 0; }

std::size_t TCommThread::Discard(std::chrono::milliseconds duration) {
  std::size_t nRead = 0;
  // The same port call as an attempt's read, and named so when it fails.
  if (!PortReadFor(FhPort, FDrainBuffer, duration, nRead)) FailedPortCall("ReadFile");
  return nRead;
}

void TCommThread::SetProgress(std::int32_t iDone, std::int32_t iTotal) {
  // Widened so that a large count cannot overflow the product; the result is
  // clamped to 0..99 all the same.
  std::int64_t percent = iTotal == 0 ? 0 : std::int64_t{iDone} * cPROGRESS_MAX / iTotal;
  percent = std::clamp<std::int64_t>(percent, 0, cPROGRESS_MAX);
  if (percent != FnProgres) {
    FnProgres = static_cast<std::int32_t>(percent);
    Notify(cMSG_PROGRESS, FnProgres);
  }
}

void TCommThread::ResetProgress() { FnProgres = 0; }

void TCommThread::ClosePort() {
  if (FhPort != cINVALID_PORT_HANDLE) {
    CloseComPort(FhPort);
    FhPort = cINVALID_PORT_HANDLE;
  }
}

void TCommThread::Execute() {
  std::uint32_t uKind = cMSG_DONE;
  std::int32_t iPayload = FCmd;
  try {
    FhPort = OpenComPort(FsPort, cLINK_BAUD);
    if (FhPort == cINVALID_PORT_HANDLE) {
      FPortError = LastPortError();
      throw EKvo(cEX_PORT_NOT_READY);
    }
    if (const auto latency = PortLatency(FhPort)) Notify(cMSG_ADAPTER_LATENCY, PackLatency(*latency));
    try {
      ResetProgress();
      // Nothing is known of the line yet: an earlier run may have left the
      // logger with frames to answer. The pauses after the synchronisation
      // frames drain what comes, and the first reply is checked.
      FbLineUnsettled = true;
      Transfer(false, cSYNC_COMMAND);
      DrainLine(cSYNC_PAUSE);
      Transfer(false, cSYNC_COMMAND);
      DrainLine(cSYNC_PAUSE);
      RunUpdate();
    } catch (...) {
      ClosePort();
      throw;
    }
    ClosePort();
  } catch (const EKvo& e) {
    if (e.iException == cEX_NO_ANSWER) {
      uKind = cMSG_REPEAT;
      iPayload = FCmd;
    } else {
      uKind = cMSG_RESULT;
      iPayload = e.iException;
      // The reason goes just before the final notification, which stays
      // the same whether or not a window knows the reason's kind.
      const bool bPortResult = e.iException == cEX_PORT_NOT_READY || e.iException == cEX_PORT_ERROR;
      if (bPortResult && FPortError.failure != TPortFailure::None) {
        Notify(cMSG_PORT_FAILURE, PackPortError(FPortError));
      }
    }
  } catch (...) {
    // Nothing else may leave the worker: any other exception ends the run
    // as a result without a code of its own.
    uKind = cMSG_RESULT;
    iPayload = cEX_FOREIGN;
  }
  Notify(uKind, iPayload);
}

bool CreateCommThread(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort) {
  if (CommThreadClass == nullptr) return false;
  TCommThread::Start(CommThreadClass(hWindow, cmd, sPort));
  return true;
}

}  // namespace vortel
