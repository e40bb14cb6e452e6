#include "frontend/uRunControl.h"

#include "frontend/uOptions.h"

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
  // A file the update could not send whole, or whose image no controller
  // would take, is refused now, before a port is opened, rather than by the
  // run once the controller has been entered.
  std::string sRefusal = CheckFileHeader(FileHeader, CheckClass.load());
  if (sRefusal.empty()) {
    const TImageCheck check = CheckFirmwareImage(cFW_FILE);
    if (!check.Ok()) sRefusal = ImageCheckText(check);
  }
  if (!sRefusal.empty()) {
    FileLines.clear();
    FileLineNumbers.clear();
    SelectedFirmware = cFW_NONE;
    if (psError) *psError = sRefusal;
    return false;
  }
  return true;
}

TRunControl::TRunControl(QObject* parent)
    : QObject(parent), FfnPortDevice([](const std::string& sPort) { return UsbIdentityOf(sPort); }) {
  // The worker posts from its own thread; the messages are taken on this
  // object's thread, in the order they were posted.
  FhWindow = RegisterWindow([this] { QMetaObject::invokeMethod(this, &TRunControl::Drain, Qt::QueuedConnection); });
  FRepeatTimer.setSingleShot(true);
  FRepeatTimer.setTimerType(Qt::PreciseTimer);
  FRepeatTimer.setInterval(cREPEAT_PAUSE);
  connect(&FRepeatTimer, &QTimer::timeout, this, [this] {
    // A Cancel pressed during the pause counts as well as one before it.
    Start(FiRepeatCmd, FsPort, FbReadInfoOnly, FbKeptCancel || CancelRequested.load(), true);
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

void TRunControl::SetPortDevice(TPortDevice fnPortDevice) { FfnPortDevice = std::move(fnPortDevice); }

void TRunControl::StartUpdate(std::int32_t cmd, const std::string& sPort, bool bReadInfoOnly) {
  FbRanOut = false;
  Start(cmd, sPort, bReadInfoOnly, false, false);
}

void TRunControl::Start(std::int32_t cmd, const std::string& sPort, bool bReadInfoOnly, bool bCancel, bool bRepeat) {
  const std::string sStart = StartText(FfnPortText ? FfnPortText() : sPort);
  emit started(QString::fromStdString(sPort));
  emit report(QString::fromStdString(sStart));
  emit status(QString::fromStdString(sStart));
  emit startShown(bRepeat);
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
  FbControllerNext = false;
  if (!bRepeat) {
    FLogger = {};
    FFirstDevice = FfnPortDevice ? FfnPortDevice(sPort) : std::nullopt;
    // In internal mode the report says what the port is, for the service
    // bench to tell a slow adapter from a slow logger.
    if (AppMode != 0 && FFirstDevice) emit report(QString::fromStdString(AdapterText(*FFirstDevice)));
  }
  ExpectedLogger = FLogger;
  if (bRepeat) {
    FsReason = OtherPortDevice();
    if (!FsReason.empty()) {
      // Ends as a worker would that failed at once, through the queue, and
      // the port is not even opened.
      PostWindowMessage(FhWindow, cWM_USER, cMSG_RESULT, cEX_OTHER_LOGGER);
      return;
    }
  }
  // No worker could be made: the run ends as one would that failed without
  // a code, through the queue, so that it still gets its final notification.
  if (!CreateCommThread(FhWindow, cmd, sPort)) PostWindowMessage(FhWindow, cWM_USER, cMSG_RESULT, cEX_FOREIGN);
}

std::string TRunControl::OtherPortDevice() const {
  if (!FFirstDevice || !FfnPortDevice) return {};
  const std::optional<TUsbIdentity> now = FfnPortDevice(FsPort);
  // A port that is gone now fails as such when the worker opens it.
  if (!now || *now == *FFirstDevice) return {};
  if (now->sSerial != FFirstDevice->sSerial || now->sId != FFirstDevice->sId)
    return "Another USB device is at the port now.";
  return "The port's USB device was unplugged and plugged in again, so another logger may be at it now.";
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): cancels this control's run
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

void TRunControl::Learn(std::uint32_t uKind, std::int32_t iPayload) {
  const auto keep = [iPayload](std::optional<std::uint16_t>& field) {
    if (!field) field = Low16(iPayload);
  };
  switch (uKind) {
    case cMSG_CLASS: keep(FLogger.loggerClass); break;
    // The logger's version comes first; the controller's after the class
    // of the update, and is not kept (TLoggerIdentity says why).
    case cMSG_VERSION:
      if (!FbControllerNext) keep(FLogger.loggerVersion);
      break;
    case cMSG_UPDATE_CLASS: FbControllerNext = true; break;
    case cMSG_PLATFORM: keep(FLogger.platform); break;
    case cMSG_PRINT: keep(FLogger.print); break;
    default: break;
  }
}

void TRunControl::Handle(std::uint32_t uKind, std::int32_t iPayload) {
  Learn(uKind, iPayload);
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
  if (uKind == cMSG_ADAPTER_LATENCY) {
    // Told once for a port, not at every repeat of its runs.
    // Every one goes out for the record; the text only once.
    TReaction reaction;
    reaction.sText = SlowAdapterText(UnpackLatency(iPayload), FsPort);
    if (!reaction.sText.empty() && FSlowPortsTold.insert(FsPort).second) {
      reaction.channels = {TChannel::Report, TChannel::Status};
    } else {
      reaction.sText.clear();
    }
    emit notified(uKind, iPayload, QString::fromStdString(reaction.sText), reaction.channels);
    Show(reaction);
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
        Start(0, FsPort, FbReadInfoOnly, false, true);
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
  emit shown(uKind, iPayload);
}

void TRunControl::Finish(std::int32_t iResult, bool bRanOut) {
  FnRepeats = 0;
  FbRanOut = bRanOut;
  emit finished(iResult);
}

}  // namespace vortel
