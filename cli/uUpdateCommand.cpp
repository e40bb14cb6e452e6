/*
 * Drives one update by listening to the signals of a run control and turning them into output:
 * report lines or JSON objects on standard output, the progress bar, notes and reasons on standard
 * error. Notifications leave behind the latest text and whether it meant completion; the finish
 * handler derives the exit status from these, writes the record, then the result, and ends the
 * event loop. A record has to be set before the start, so that its tracker follows the run from
 * the beginning.
 */
#include "cli/uUpdateCommand.h"

#include <QCoreApplication>

#include <algorithm>

#include "cli/uFirmwareTable.h"
#include "cli/console/uOutput.h"
#include "cli/contract/uJsonContract.h"
#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "frontend/uNotifyText.h"
#include "cli/bench/uPortSource.h"

namespace vortel::cli {
namespace {

constexpr const char* cBELL = "\a";
// Starts the line on standard error that says why the port failed.
constexpr const char* cREASON_PREFIX = "Reason: ";

}  // namespace

std::string JsonResultLine(std::optional<std::int32_t> result, int iExit, const std::string& sText,
                           const std::string& sReason, std::optional<std::int32_t> failedAttempts,
                           const std::string& sRecordError) {
  TEvent event = ResultEvent(ReportTimeStamp(), iExit, sText);
  event.result = result;
  event.sReason = sReason;
  event.failedAttempts = failedAttempts;
  event.sRecordError = sRecordError;
  return JsonLine(event);
}

TUpdateCommand::TUpdateCommand(const TCommandLine& line, std::string sPort, std::optional<int> maxRepeats,
                               QObject* parent)
    : QObject(parent),
      FsPort(std::move(sPort)),
      FbJson(line.bJson),
      FbReadInfoOnly(line.bReadInfoOnly),
      FbTerminalErr(IsTerminal(TStream::Err)),
      FMaxRepeats(maxRepeats),
      FBar(FbTerminalErr) {
  FRun.SetPortText([this] { return FsPort; });
  FRun.SetPortDevice(UsbIdentity);
  FRun.SetMaxRepeats(FMaxRepeats);
  connect(&FRun, &TRunControl::started, this, &TUpdateCommand::OnStarted);
  connect(&FRun, &TRunControl::report, this, &TUpdateCommand::OnReport);
  connect(&FRun, &TRunControl::notified, this, &TUpdateCommand::OnNotified);
  connect(&FRun, &TRunControl::finished, this, &TUpdateCommand::OnFinished);
  connect(&FRun, &TRunControl::progress, this, [this](int iPercent) { FBar.SetPercent(iPercent); });
  connect(&FRun, &TRunControl::runningChanged, this, [this](bool bRunning) {
    if (!bRunning) FBar.Stop();
  });
  // The bell is a control character, so it is sent only when standard error is a terminal and not
  // into a redirected file.
  connect(&FRun, &TRunControl::beep, this, [this] {
    if (FbTerminalErr) WriteErr(cBELL);
  });
  // Counts frames, not attempts: a frame that fails attempts 1, 2 and 3 adds one, because only its
  // first failure is counted.
  connect(&FRun, &TRunControl::attemptFailed, this, [this](std::int32_t iAttempt) {
    if (iAttempt == 1) ++FnFailedAttempts;
  });
}

void TUpdateCommand::SetRecord(std::unique_ptr<TRecordFile> record, const std::string& sFirmwareFile) {
  // The file and the tracker are set together or not at all; OnFinished tests only FRecord before
  // it uses both.
  if (!record) return;
  FRecordFile = std::move(record);
  FRecord = std::make_unique<TRecordTracker>(FsPort, UsbIdentity(FsPort), sFirmwareFile);
  TrackRun(FRun, *FRecord);
}

TUpdateCommand::~TUpdateCommand() = default;

void TUpdateCommand::Start() {
  // The watch is in place before the run starts, so that an early stop request already goes
  // through OnStop.
  FStops = std::make_unique<TInterruptWatch>([this](TStopRequest request) { OnStop(request); });
  FRun.StartUpdate(0, FsPort, FbReadInfoOnly);
}

void TUpdateCommand::OnStop(TStopRequest request) {
  // Without a run there is nothing to cancel, so the request passes without a notice.
  if (!FRun.Running()) return;
  FRun.Cancel();
  WriteErr(StopNotice(request, "Cancelling", "the run ends at its next frame") + "\n");
}

void TUpdateCommand::OnStarted(const QString& sPort) {
  FBar.Start();
  if (!FbJson) return;
  TEvent start;
  start.type = TEvent::TType::Start;
  start.sTime = ReportTimeStamp();
  start.port = sPort.toStdString();
  start.sText = StartText(FsPort);
  WriteOut(JsonLine(start));
}

void TUpdateCommand::OnReport(const QString& sText) {
  if (!FbJson) WriteOut(ReportLine(Printable(sText.toStdString())));
}

void TUpdateCommand::OnNotified(std::uint32_t uKind, std::int32_t iPayload, const QString& sText,
                                const std::vector<TChannel>& channels) {
  // A text for the message window alone would otherwise not be seen: it is
  // printed as a report line.
  const bool bMessageOnly = std::ranges::find(channels, TChannel::Report) == channels.end() &&
                            std::ranges::find(channels, TChannel::Message) != channels.end();
  if (!FbJson && bMessageOnly) WriteOut(ReportLine(Printable(sText.toStdString())));
  // Overwritten by each notification, so completion counts only if cMSG_DONE was the last one
  // before the run finished.
  FbCompleted = uKind == cMSG_DONE;
  FsLastText = sText;
  // The image is chosen and about to be sent; whether it is a placeholder
  // goes to standard error, and into the JSON object of the notification.
  const bool bImage = uKind == cMSG_UPDATE_IMAGE;
  // The selection is looked at only for cMSG_UPDATE_IMAGE; for other kinds the && stops before
  // IsPlaceholderImage is called.
  const bool bPlaceholder = bImage && IsPlaceholderImage(SelectedFirmware.load());
  if (bImage) FBar.BeginLines(GetSelectedLastLine());
  if (bPlaceholder) WriteErr(PlaceholderNote({SelectedFirmware.load()}));
  if (FbJson) {
    TEvent note;
    note.sTime = ReportTimeStamp();
    note.uKind = uKind;
    note.iPayload = iPayload;
    note.sText = sText.toStdString();
    // Set to true or false for an image notification and left unset for the rest, so a consumer
    // can tell "not a placeholder" from "not about an image".
    if (bImage) note.placeholder = bPlaceholder;
    WriteOut(JsonLine(note));
  }
}

void TUpdateCommand::OnFinished(std::int32_t iResult) {
  FBar.Stop();
  const int iRunExit = ExitStatusOf(iResult, FbCompleted);
  std::string sText = FsLastText.toStdString();
  // The last report line says that no repeat follows, and why.
  if (FRun.RanOutOfRepeats()) {
    // Replaces the last notification's text, so the record and the JSON result carry it as well as
    // the report line.
    sText = RepeatsRanOutText(iResult, FMaxRepeats.value_or(0));
    if (!FbJson) WriteOut(ReportLine(sText));
  }
  const std::string& sReason = FRun.Reason();
  // The record first, so that its loss shows in the result and the status.
  std::string sRecordError;
  bool bRecordLost = false;
  if (FRecord) {
    // The record gets the run's own status, since its line is composed before it is known whether
    // it can be written.
    FRecord->Ended(iRunExit, sText, sReason);
    bRecordLost = !FRecordFile->Append(FRecord->Line(), sRecordError);
  }
  // A lost record outranks the run's status: even a completed update then ends with
  // cEXIT_RECORD_LOST.
  const int iExit = bRecordLost ? cEXIT_RECORD_LOST : iRunExit;
  if (FbJson) {
    WriteOut(JsonResultLine(iResult, iExit, sText, sReason, FnFailedAttempts, sRecordError));
  } else {
    // Under the report's last line, which names the port.
    if (!sReason.empty()) WriteErr(cREASON_PREFIX + Printable(sReason) + "\n");
    if (bRecordLost) WriteOut(ReportLine(Printable(RecordLostText(FRecordFile->Path(), sRecordError))));
  }
  // This makes the event loop return with the status once control is back in it, so it comes after
  // the record and the output.
  QCoreApplication::exit(iExit);
}

// The bar may share a terminal with standard output; it is taken away first and redrawn after, so
// that the line does not run into it.
void TUpdateCommand::WriteOut(const std::string& sLine) {
  FBar.Hide();
  WriteStream(TStream::Out, sLine + "\n");
  FBar.Show();
}

void TUpdateCommand::WriteErr(const std::string& sText) {
  FBar.Hide();
  WriteStream(TStream::Err, sText);
  FBar.Show();
}

}  // namespace vortel::cli
