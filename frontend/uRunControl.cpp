#include "frontend/uRunControl.h"

#include <QMetaObject>

#include "link/uCommThread.h"
#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "update/uSDCommThread.h"

namespace vortel {

bool PrepareFirmware(const std::filesystem::path& fileName, std::string* psError) {
  SelectedFirmware = cFW_NONE;
  if (fileName.empty()) return true;
  try {
    if (!LoadFirmwareFile(fileName, psError)) return false;
  } catch (const EFileError& e) {
    // The caller names the file.
    if (psError) *psError = e.Reason();
    return false;
  } catch (const std::exception& e) {
    if (psError) *psError = e.what();
    return false;
  }
  // A file the update could not send whole is refused now, before a port is
  // opened, rather than by the run once the controller has been entered.
  const TImageCheck check = CheckFirmwareImage(cFW_FILE);
  if (!check.Ok()) {
    FileLines.clear();
    SelectedFirmware = cFW_NONE;
    if (psError) *psError = ImageCheckText(check);
    return false;
  }
  return true;
}

TRunControl::TRunControl(QObject* parent) : QObject(parent) {
  // The worker posts from its own thread; the messages are taken on this
  // object's thread, in the order they were posted.
  FhWindow = RegisterWindow([this] { QMetaObject::invokeMethod(this, &TRunControl::Drain, Qt::QueuedConnection); });
  FRepeatTimer.setSingleShot(true);
  FRepeatTimer.setTimerType(Qt::PreciseTimer);
  FRepeatTimer.setInterval(cREPEAT_PAUSE);
  connect(&FRepeatTimer, &QTimer::timeout, this, [this] {
    // A Cancel pressed during the pause counts as well as one before it.
    Start(FiRepeatCmd, FsPort, FbReadInfoOnly, FbKeptCancel || CancelRequested.load());
  });
}

TRunControl::~TRunControl() {
  // A worker still running posts into the void from now on; it frees itself.
  UnregisterWindow(FhWindow);
}

void TRunControl::SetPortText(std::function<std::string()> fnPortText) { FfnPortText = std::move(fnPortText); }

void TRunControl::SetReadInfoOnly(std::function<bool()> fnReadInfoOnly) {
  FfnReadInfoOnly = std::move(fnReadInfoOnly);
}

void TRunControl::SetMaxRepeats(std::optional<int> maxRepeats) { FMaxRepeats = maxRepeats; }

void TRunControl::SetRepeatPause(std::chrono::milliseconds pause) { FRepeatTimer.setInterval(pause); }

void TRunControl::StartUpdate(std::int32_t cmd, const std::string& sPort, bool bReadInfoOnly) {
  FbRanOut = false;
  Start(cmd, sPort, bReadInfoOnly, false);
}

void TRunControl::Start(std::int32_t cmd, const std::string& sPort, bool bReadInfoOnly, bool bCancel) {
  const std::string sStart = StartText(FfnPortText ? FfnPortText() : sPort);
  emit started(QString::fromStdString(sPort));
  emit report(QString::fromStdString(sStart));
  emit status(QString::fromStdString(sStart));
  FsPort = sPort;
  FsReason.clear();
  FbReadInfoOnly = FfnReadInfoOnly ? FfnReadInfoOnly() : bReadInfoOnly;
  ReadInfoOnly = FbReadInfoOnly;
  emit progress(0);
  if (!FbRunning) {
    FbRunning = true;
    emit runningChanged(true);
  }
  // Set before the worker exists, so that it sees a kept Cancel at its
  // very first frame.
  CancelRequested = bCancel;
  CreateCommThread(FhWindow, cmd, sPort);
}

void TRunControl::Cancel() { CancelRequested = true; }

void TRunControl::Drain() {
  while (auto msg = PeekWindowMessage(FhWindow))
    if (msg->uMsg == cWM_USER) Handle(msg->wParam, msg->lParam);
}

void TRunControl::Show(const TReaction& reaction, const std::string& sReason) {
  const QString sText = QString::fromStdString(reaction.sText);
  for (const TChannel channel : reaction.channels) {
    switch (channel) {
      case TChannel::Report: emit report(sText); break;
      case TChannel::Status: emit status(sText); break;
      case TChannel::Message:
        // The reason goes under the text, on a line of its own.
        emit message(sReason.empty() ? sText : sText + QStringLiteral("\r\n") + QString::fromStdString(sReason));
        break;
    }
  }
}

bool TRunControl::MayRepeat() {
  if (FMaxRepeats && FnRepeats >= *FMaxRepeats) return false;
  ++FnRepeats;
  return true;
}

void TRunControl::EndUpdate(std::int32_t iResult) {
  FbRunning = false;
  FiLastResult = iResult;
  emit runningChanged(false);
}

void TRunControl::Handle(std::uint32_t uKind, std::int32_t iPayload) {
  if (uKind == cMSG_PORT_FAILURE) {
    // Not shown by itself: its text joins the failure that follows. The
    // holder of a busy port is looked up now, while it still holds it; the
    // name is the worker's, the one that failed.
    FsReason = DescribePortFailure(UnpackPortError(iPayload), FsPort);
    return;
  }
  if (uKind == cMSG_ATTEMPT_FAILED) {
    emit attemptFailed(iPayload);
    return;
  }
  const TReaction reaction = ReactionTo(uKind, iPayload, FfnPortText ? FfnPortText() : FsPort);
  if (!reaction.bKnown) return;
  emit notified(uKind, iPayload, QString::fromStdString(reaction.sText), reaction.channels);
  switch (reaction.end) {
    case TRunEnd::None:
      if (reaction.progress) emit progress(*reaction.progress);
      Show(reaction);
      break;
    case TRunEnd::Done:
      emit progress(100);
      EndUpdate(0);
      Show(reaction);
      Finish(0, false);
      break;
    case TRunEnd::Failed:
      EndUpdate(iPayload);
      emit beep();
      Show(reaction, FsReason);
      Finish(iPayload, false);
      break;
    case TRunEnd::RepeatAtOnce:
      EndUpdate(iPayload);
      emit beep();
      Show(reaction);
      if (MayRepeat()) {
        StartUpdate(0, FsPort, FbReadInfoOnly);
      } else {
        Finish(iPayload, true);
      }
      break;
    case TRunEnd::RepeatAfterPause:
      Show(reaction);
      if (MayRepeat()) {
        // The window stays in its running state through the pause.
        FbKeptCancel = CancelRequested.load();
        FiRepeatCmd = iPayload;
        FRepeatTimer.start();
      } else {
        EndUpdate(cEX_NO_ANSWER);
        Finish(cEX_NO_ANSWER, true);
      }
      break;
  }
}

void TRunControl::Finish(std::int32_t iResult, bool bRanOut) {
  FnRepeats = 0;
  FbRanOut = bRanOut;
  emit finished(iResult);
}

}  // namespace vortel
