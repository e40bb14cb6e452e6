/*
 * Runs one update in a child process and turns what it prints into a phase, progress, a record and
 * signals. Lines on standard output go through ReadOut and Take to OnObject, which moves FPhase
 * along; standard error is kept only to explain a missing result. The result object, a failed
 * start or the end of the process leads to End, where the first to arrive settles the outcome. A
 * final FPhase is what marks the update as over, so later calls change nothing.
 */
#include "cli/bench/uUpdateChild.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/bench/uChildProcess.h"
#include "cli/contract/uExitStatus.h"
#include "cli/contract/uJsonContract.h"
#include "cli/contract/uSignalName.h"
#include "cli/console/uOutput.h"
#include "cli/bench/uPortSource.h"
#include "firmware/uFWVersions.h"
#include "frontend/uNotifyText.h"
#include "link/uNotifications.h"

namespace vortel::cli {
namespace {

constexpr qsizetype cMAX_ERR_LINE = 400;
constexpr std::int32_t cPERCENT_FULL = 100;

std::string Fit(std::string text, std::size_t nColumns) {
  // One column stays free: 80 columns leave 79 characters. Zero columns means no limit.
  if (nColumns > 0 && text.size() >= nColumns) text.resize(nColumns - 1);
  return text;
}

}  // namespace

std::string ShortDuration(std::chrono::steady_clock::duration duration) {
  // Minutes are not carried into hours and fractions of a second are dropped: 3725.9 s gives
  // "62:05".
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(duration);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration - minutes);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes.count()),
                static_cast<long long>(seconds.count()));
  return text;
}

TUpdateChild::TUpdateChild(std::string sPort, QStringList args, std::string sFirmwareFile, QObject* parent)
    : QObject(parent),
      FsPort(std::move(sPort)),
      FArgs(std::move(args)),
      FRecord(FsPort, UsbIdentity(FsPort), std::move(sFirmwareFile)) {
  // Kept apart so that error text cannot break up the JSON lines.
  FProcess.setProcessChannelMode(QProcess::SeparateChannels);
  FProcess.setStandardInputFile(QProcess::nullDevice());
  PrepareChildProcess(FProcess);
  connect(&FProcess, &QProcess::readyReadStandardOutput, this, &TUpdateChild::ReadOut);
  connect(&FProcess, &QProcess::readyReadStandardError, this, &TUpdateChild::ReadErr);
  connect(&FProcess, &QProcess::finished, this, &TUpdateChild::OnProcessEnd);
  connect(&FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // The other errors end in finished as well.
    if (error == QProcess::FailedToStart)
      EndWithoutResult(cEXIT_FAILED,
                       "The update program could not be started: " + FProcess.errorString().toStdString());
  });
}

TUpdateChild::~TUpdateChild() {
  if (FProcess.state() != QProcess::NotRunning) {
    // Disconnected before the kill, so that the finished signal does not run OnProcessEnd on an
    // object being destroyed. The wait lets the process end before FProcess goes.
    FProcess.disconnect(this);
    FProcess.kill();
    FProcess.waitForFinished();
  }
}

void TUpdateChild::Start() { FProcess.start(QCoreApplication::applicationFilePath(), FArgs); }

void TUpdateChild::Stop() {
  // The result can arrive before the process has exited; from then on no request to stop is sent.
  if (!Ended()) StopChild(FProcess.processId());
}

void TUpdateChild::ReadOut() {
  while (FProcess.canReadLine()) Take(FProcess.readLine());
}

void TUpdateChild::ReadErr() {
  const QList<QByteArray> lines = FProcess.readAllStandardError().split('\n');
  for (const QByteArray& line : lines) {
    const QByteArray text = line.trimmed();
    // A later line replaces an earlier one, so what remains is the last thing the child said
    // before it ended.
    if (!text.isEmpty()) FsLastErr = text.left(cMAX_ERR_LINE).toStdString();
  }
}

void TUpdateChild::Take(const QByteArray& line) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
  // Anything else on standard output is none of the bench's business.
  if (error.error == QJsonParseError::NoError && doc.isObject()) OnObject(doc.object());
}

void TUpdateChild::OnObject(QJsonObject object) {
  // Passed on as the child printed it, but for the port as the user knows it.
  object.insert(cKEY_PORT, QString::fromStdString(FsPort));
  const TEvent event = EventFromJson(object);
  const QString sTime = QString::fromStdString(event.sTime);
  const QString sText = QString::fromStdString(event.sText);
  if (event.type == TEvent::TType::Result) {
    FbResult = true;
    // A result without a count keeps the one tracked so far. This comes before End, which closes
    // the record and emits ended, so receivers find the count in place.
    FRecord.SetFailedAttempts(event.failedAttempts.value_or(FRecord.FailedAttempts()));
    emit jsonObject(object);
    End(event.iExit, event.sText, event.sReason);
    return;
  }
  emit jsonObject(object);
  if (event.type == TEvent::TType::Start) {
    // The start of a run, the first or a repeat.
    ++FnRuns;
    FRecord.RunStarted();
    FPhase = TChildPhase::Identifying;
    // A repeat begins without the percentage, line count and time left of the run before it.
    FProgress = {};
  } else {
    const std::uint32_t uKind = event.uKind;
    const std::int32_t iPayload = event.iPayload;
    // The record hears of the notification before the switch, which asks it for the image source.
    FRecord.Noted(uKind, iPayload);
    switch (uKind) {
      case cMSG_UPDATE_IMAGE:
        FPhase = TChildPhase::Programming;
        // Zero lines, when no image source is known, turns off both the line count and the time
        // left.
        FProgress.nLines = FRecord.ImageSource() ? GetFirmwareLastLine(*FRecord.ImageSource()) : 0;
        FLinesStart = TClock::now();
        break;
      case cMSG_PROGRESS:
        FProgress.iPercent = iPayload;
        // The time left is extrapolated from the lines done since FLinesStart. At 0 percent no
        // line counts as done, so TimeLeft gives nothing and LiveText leaves the time out.
        if (FProgress.nLines > 0)
          FProgress.left = TimeLeft(TClock::now() - FLinesStart, LinesDone(iPayload, FProgress.nLines),
                                    FProgress.nLines);
        break;
      case cMSG_REPEAT: FPhase = TChildPhase::Pausing; break;
      default: break;
    }
  }
  if (!sText.isEmpty()) emit reportLine(sTime, sText);
  emit changed();
}

void TUpdateChild::OnProcessEnd(int iExitCode, QProcess::ExitStatus status) {
  // Whatever is left, a last line without its line end too.
  ReadOut();
  if (const QByteArray rest = FProcess.readAllStandardOutput(); !rest.isEmpty()) Take(rest);
  // Read before the texts below are built, as they may quote FsLastErr.
  ReadErr();
  // A result already taken stands, whatever the exit status or a crash afterwards says.
  if (Ended()) return;
  if (status == QProcess::CrashExit) {
    // For a crashed process on Unix, Qt passes the signal's number as the exit code.
    EndWithoutResult(cSIGNAL_STATUS_BASE + iExitCode,
                     "The update program was ended by " + SignalName(iExitCode) + " before its result.");
    return;
  }
  std::string text = "The update program ended with exit status " + std::to_string(iExitCode) + " before its result";
  // Success without a result object counts as a failure, while the text still names the status the
  // child really returned.
  EndWithoutResult(iExitCode == cEXIT_OK ? cEXIT_FAILED : iExitCode,
                   FsLastErr.empty() ? text + "." : text + ": " + FsLastErr);
}

// Sends the made-up result through the same signals as a printed one, so listeners need no case of
// their own. The check comes first, or a second result object would go out for an update that is
// over.
void TUpdateChild::EndWithoutResult(std::int32_t iExit, const std::string& sText) {
  if (Ended()) return;
  TEvent result = ResultEvent(ReportTimeStamp(), iExit, sText);
  result.port = FsPort;
  emit jsonObject(ToJson(result));
  emit reportLine(QString::fromStdString(result.sTime), QString::fromStdString(sText));
  End(iExit, sText);
}

// All state is set before the signals, since receivers of changed and ended may read ExitStatus,
// Text and Record at once.
void TUpdateChild::End(std::int32_t iExit, const std::string& sText, const std::string& sReason) {
  if (Ended()) return;
  FiExit = iExit;
  FsText = sReason.empty() ? sText : sText + " (" + sReason + ")";
  FPhase = iExit == cEXIT_OK ? TChildPhase::Completed : TChildPhase::Failed;
  // The last progress notification may have been below 100, or never have come.
  if (iExit == cEXIT_OK) FProgress.iPercent = cPERCENT_FULL;
  FRecord.Ended(iExit, sText, sReason);
  emit changed();
  emit ended();
}

std::string TUpdateChild::LiveText(std::size_t nPortWidth, std::size_t nColumns) const {
  // Escaped before it is measured, as an escape is longer than its character; nPortWidth has to be
  // measured on the Printable form too for the columns to line up.
  std::string text = Printable(FsPort);
  if (text.size() < nPortWidth) text.append(nPortWidth - text.size(), ' ');
  text += "  ";
  // The first run is no repeat: FnRuns 1 adds nothing, FnRuns 3 gives " (repeat 2)".
  const std::string sRepeat = FnRuns > 1 ? " (repeat " + std::to_string(FnRuns - 1) + ")" : "";
  switch (FPhase) {
    case TChildPhase::Starting: text += "starting"; break;
    case TChildPhase::Identifying: text += "identifying" + sRepeat; break;
    case TChildPhase::Pausing: text += "waiting to repeat" + sRepeat; break;
    case TChildPhase::Programming: {
      char line[128];
      std::snprintf(line, sizeof line, "programming%s %3d%%", sRepeat.c_str(), static_cast<int>(FProgress.iPercent));
      text += line;
      if (FProgress.nLines > 0)
        text += "  line " + std::to_string(LinesDone(FProgress.iPercent, FProgress.nLines)) + " of " +
                std::to_string(FProgress.nLines);
      if (FProgress.left) text += "  " + ShortDuration(*FProgress.left) + " left";
      break;
    }
    case TChildPhase::Completed: text += "completed in " + ShortDuration(FRecord.Elapsed()); break;
    case TChildPhase::Failed:
      text += "failed (" + std::to_string(FiExit) + ") after " + ShortDuration(FRecord.Elapsed()) + ": " +
              Printable(FsText);
      break;
  }
  // Cutting at the end drops the tail of a long failure text first and keeps the port and phase.
  return Fit(text, nColumns);
}

}  // namespace vortel::cli
