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
  return TransferFrame(bReply, false, bCmd, b1, b2, b3, b4, b5, b6);
}

bool TCommThread::TransferDecisive(std::uint8_t bCmd, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                                   std::uint8_t b4, std::uint8_t b5, std::uint8_t b6) {
  return TransferFrame(true, true, bCmd, b1, b2, b3, b4, b5, b6);
}

bool TCommThread::TransferFrame(bool bReply, bool bDecisive, std::uint8_t bCmd, std::uint8_t b1, std::uint8_t b2,
                                std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6) {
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
  FbLastReply = false;
  SendFrame(bReply, bDecisive);
  // A reply carries nothing that ties it to its frame: one that is, byte
  // for byte, the reply taken for the frame before may be that reply sent
  // again, in place of this frame's own, which is lost or still on its way
  // (then every later reply would run one behind its frame). Also after a
  // quiet line: nothing need follow it. The frame goes out once more, and
  // its reply counts only when the line stays quiet after it; the same
  // reply to two frames can be right, so that one is taken.
  if (bReply && bReplyBefore && FLastReply == replyBefore) {
    FbLineUnsettled = true;
    SendFrame(true, false);
  }
  return true;
}

bool TCommThread::SendFrame(bool bReply, bool bDecisive) {
  for (int iLeft = cTRANSFER_ATTEMPTS;;) {
    if (CancelRequested.load()) throw EKvo(cEX_CANCELLED);
    if (TransferOnce(bReply, bDecisive)) {
      FbLastReply = bReply;
      std::copy_n(FRxBuffer.begin(), cFRAME_SIZE, FLastReply.begin());
      return true;
    }
    Notify(cMSG_ATTEMPT_FAILED, cTRANSFER_ATTEMPTS - iLeft + 1);
    FbLineUnsettled = true;
    if (--iLeft == 0) throw EKvo(cEX_NO_ANSWER);
    DrainLine(cATTEMPT_PAUSE);
  }
}

bool TCommThread::TransferOnce(bool bReply, bool bDecisive) {
  // The error state and both queues are cleared before every attempt; what
  // is still on its way then is dealt with below.
  if (!PortClearError(FhPort)) FailedPortCall("ClearCommError");
  if (!PortPurge(FhPort)) FailedPortCall("PurgeComm");

  std::size_t nWritten = 0;
  if (!PortWrite(FhPort, std::span(FTxBuffer.data(), cFRAME_SIZE), nWritten)) FailedPortCall("WriteFile");
  if (nWritten < cFRAME_SIZE) return false;
  if (!bReply) return true;

  std::size_t nRead = 0;
  if (!PortRead(FhPort, std::span(FRxBuffer.data(), cFRAME_SIZE), nRead)) FailedPortCall("ReadFile");
  if (nRead < cFRAME_SIZE) return false;
  if (Crc8(FRxBuffer.data(), cFRAME_SIZE - 1) != FRxBuffer[cFRAME_SIZE - 1]) return false;
  // On an unsettled line this reply may be an earlier frame's; if so, this
  // frame's own reply follows it. On a settled line it may be a misaligned
  // window after stray bytes, or an earlier reply sent again, with the rest
  // or the own reply behind it. A settled line takes a reply at once all
  // the same (the read-back of every line checks what matters); the error
  // flag and a decisive reply are believed only when the line stays quiet
  // after them.
  const bool bErrorFlag = (FRxBuffer[0] & cREPLY_ERROR_FLAG) != 0;
  if (FbLineUnsettled || bDecisive || bErrorFlag) {
    if (!LineStaysQuiet()) return false;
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

void TCommThread::DrainLine(std::chrono::milliseconds pause) {
  std::size_t nCame = Discard(pause);
  for (int i = 0; nCame > 0 && i < cDRAIN_WINDOWS_MAX; ++i) nCame = Discard(cQUIET_WINDOW);
}

bool TCommThread::LineStaysQuiet() { return Discard(cQUIET_WINDOW) == 0; }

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
