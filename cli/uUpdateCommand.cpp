#include "cli/uUpdateCommand.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "frontend/uNotifyText.h"
#include "cli/uPortSource.h"

namespace vortel::cli {
namespace {

// Exit statuses from here up mean something else to a shell.
constexpr std::int32_t cFIRST_SHELL_STATUS = 126;
constexpr const char* cBELL = "\a";

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

int ExitStatusOf(std::int32_t iResult, bool bCompleted) {
  if (bCompleted) return cEXIT_OK;
  if (iResult > cEXIT_USAGE && iResult < cFIRST_SHELL_STATUS) return iResult;
  return cEXIT_FAILED;
}

TUpdateCommand::TUpdateCommand(const TCommandLine& line, std::string sPort, QObject* parent)
    : QObject(parent),
      FsPort(std::move(sPort)),
      FbJson(line.bJson),
      FbReadInfoOnly(line.bReadInfoOnly),
      FbTerminalErr(IsTerminal(TStream::Err)),
      FBar(FbTerminalErr) {
  FRun.SetPortText([this] { return FsPort; });
  FRun.SetMaxRepeats(line.maxRepeats);
  connect(&FRun, &TRunControl::report, this, &TUpdateCommand::OnReport);
  connect(&FRun, &TRunControl::message, this, &TUpdateCommand::OnMessage);
  connect(&FRun, &TRunControl::notified, this, &TUpdateCommand::OnNotified);
  connect(&FRun, &TRunControl::finished, this, &TUpdateCommand::OnFinished);
  connect(&FRun, &TRunControl::progress, this, [this](int iPercent) { FBar.SetPercent(iPercent); });
  connect(&FRun, &TRunControl::runningChanged, this, [this](bool bRunning) {
    if (!bRunning) FBar.Stop();
  });
  connect(&FRun, &TRunControl::beep, this, [this] {
    if (FbTerminalErr) WriteErr(cBELL);
  });
  connect(&FRun, &TRunControl::attemptFailed, this, [this](std::int32_t iAttempt) {
    if (iAttempt == 1) ++FnFailedAttempts;
  });
}

void TUpdateCommand::SetRecord(std::unique_ptr<TRecordFile> record, const std::string& sFirmwareFile) {
  if (!record) return;
  FRecordFile = std::move(record);
  FRecord = std::make_unique<TRecordTracker>(FsPort, UsbIdentity(FsPort), sFirmwareFile);
  TrackRun(FRun, *FRecord, FsPort);
}

TUpdateCommand::~TUpdateCommand() = default;

void TUpdateCommand::Start() {
  FInterrupts = std::make_unique<TInterruptWatch>([this] { OnInterrupt(); });
  FRun.StartUpdate(0, FsPort, FbReadInfoOnly);
}

void TUpdateCommand::OnInterrupt() {
  if (!FRun.Running()) return;
  FRun.Cancel();
  WriteErr("Cancelling: the run ends at its next frame. Press Ctrl+C again to quit at once.\n");
}

void TUpdateCommand::OnReport(const QString& sText) {
  FbReported = true;
  // Every run starts with this line, a repeated one too.
  const bool bStart = sText == Q(StartText(FsPort));
  if (bStart) FBar.Start();
  if (!FbJson) {
    WriteOut(ReportLine(sText.toStdString()));
  } else if (bStart) {
    QJsonObject start{{QStringLiteral("time"), Q(ReportTimeStamp())},
                      {QStringLiteral("port"), Q(FsPort)},
                      {QStringLiteral("text"), sText}};
    WriteOut(QJsonDocument(start).toJson(QJsonDocument::Compact).toStdString());
  }
}

void TUpdateCommand::OnMessage(const QString& sText) {
  // A text for the message window alone would otherwise not be seen.
  if (!FbJson && !FbReported) WriteOut(ReportLine(sText.toStdString()));
}

void TUpdateCommand::OnNotified(std::uint32_t uKind, std::int32_t iPayload, const QString& sText) {
  FbReported = false;
  FbCompleted = uKind == cMSG_DONE;
  FsLastText = sText;
  if (uKind == cMSG_UPDATE_IMAGE) FBar.BeginLines(GetSelectedLastLine());
  if (FbJson) {
    QJsonObject note{{QStringLiteral("time"), Q(ReportTimeStamp())},
                     {QStringLiteral("kind"), static_cast<qint64>(uKind)},
                     {QStringLiteral("payload"), static_cast<qint64>(iPayload)},
                     {QStringLiteral("text"), sText}};
    WriteOut(QJsonDocument(note).toJson(QJsonDocument::Compact).toStdString());
  }
}

void TUpdateCommand::OnFinished(std::int32_t iResult) {
  FBar.Stop();
  FInterrupts.reset();
  const int iExit = ExitStatusOf(iResult, FbCompleted);
  if (FbJson) {
    QJsonObject result{{QStringLiteral("time"), Q(ReportTimeStamp())},
                       {QStringLiteral("result"), static_cast<qint64>(iResult)},
                       {QStringLiteral("exit"), iExit},
                       {QStringLiteral("text"), FsLastText},
                       {QStringLiteral("failed_attempts"), FnFailedAttempts}};
    WriteOut(QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString());
  }
  if (FRecord) {
    FRecord->Ended(iExit, FsLastText.toStdString());
    std::string sError;
    if (!FRecordFile->Append(FRecord->Line(), sError))
      WriteErr("Cannot write the record to '" + FRecordFile->Path() + "': " + sError + "\n");
  }
  QCoreApplication::exit(iExit);
}

void TUpdateCommand::WriteOut(const std::string& sLine) {
  FBar.Hide();
  std::fputs(sLine.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  FBar.Show();
}

void TUpdateCommand::WriteErr(const std::string& sText) {
  FBar.Hide();
  std::fputs(sText.c_str(), stderr);
  std::fflush(stderr);
  FBar.Show();
}

}  // namespace vortel::cli
