#include "frontend/uRunControl.h"

#include <QMetaObject>

#include "link/uCommThread.h"
#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "update/uSDCommThread.h"

namespace vortel {

bool PrepareFirmware(const std::string& sFileName, std::string* psError) {
  SelectedFirmware = cFW_NONE;
  if (sFileName.empty()) return true;
  try {
    return LoadFirmwareFile(sFileName, psError);
  } catch (const std::exception& e) {
    if (psError) *psError = e.what();
    return false;
  }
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

void TRunControl::SetMaxRepeats(std::optional<int> maxRepeats) { FMaxRepeats = maxRepeats; }

void TRunControl::StartUpdate(std::int32_t cmd, const std::string& sPort, bool bReadInfoOnly) {
  Start(cmd, sPort, bReadInfoOnly, false);
}

void TRunControl::Start(std::int32_t cmd, const std::string& sPort, bool bReadInfoOnly, bool bCancel) {
  const std::string sStart = StartText(FfnPortText ? FfnPortText() : sPort);
  emit report(QString::fromStdString(sStart));
  emit status(QString::fromStdString(sStart));
  FsPort = sPort;
  FbReadInfoOnly = bReadInfoOnly;
  ReadInfoOnly = bReadInfoOnly;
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
  while (auto msg = PeekMessage(FhWindow))
    if (msg->uMsg == WM_USER) Handle(msg->wParam, msg->lParam);
}

void TRunControl::Show(const TReaction& reaction) {
  const QString sText = QString::fromStdString(reaction.sText);
  for (const TChannel channel : reaction.channels) {
    switch (channel) {
      case TChannel::Report: emit report(sText); break;
      case TChannel::Status: emit status(sText); break;
      case TChannel::Message: emit message(sText); break;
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
  if (uKind == cMSG_ATTEMPT_FAILED) {
    emit attemptFailed(iPayload);
    return;
  }
  const TReaction reaction = ReactionTo(uKind, iPayload, FfnPortText ? FfnPortText() : FsPort);
  if (!reaction.bKnown) return;
  emit notified(uKind, iPayload, QString::fromStdString(reaction.sText));
  switch (reaction.end) {
    case TRunEnd::None:
      if (reaction.progress) emit progress(*reaction.progress);
      Show(reaction);
      break;
    case TRunEnd::Done:
      emit progress(100);
      EndUpdate(0);
      Show(reaction);
      FnRepeats = 0;
      emit finished(0);
      break;
    case TRunEnd::Failed:
      EndUpdate(iPayload);
      emit beep();
      Show(reaction);
      FnRepeats = 0;
      emit finished(iPayload);
      break;
    case TRunEnd::RepeatAtOnce:
      EndUpdate(iPayload);
      emit beep();
      Show(reaction);
      if (MayRepeat()) {
        StartUpdate(0, FsPort, FbReadInfoOnly);
      } else {
        FnRepeats = 0;
        emit finished(iPayload);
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
        FnRepeats = 0;
        emit finished(cEX_NO_ANSWER);
      }
      break;
  }
}

}  // namespace vortel
