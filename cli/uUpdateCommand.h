// One update from the command line: the run with its repeats, its report
// lines or JSON objects on standard output, the progress bar on standard
// error, Ctrl+C and the request to terminate.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/uCliOptions.h"
#include "cli/console/uProgressBar.h"
#include "cli/record/uRecord.h"
#include "frontend/uRunControl.h"
#include "cli/console/uTerminal.h"

namespace vortel::cli {

// The last line of --json: {"time", "result", "exit", "text"}, with
// "reason" when the port failed for a known reason, "failed_attempts"
// after a run and "record_error" when its record line could not be
// written; the result is null when no run was made.
std::string JsonResultLine(std::optional<std::int32_t> result, int iExit, const std::string& sText,
                           const std::string& sReason = {}, std::optional<std::int32_t> failedAttempts = {},
                           const std::string& sRecordError = {});

class TUpdateCommand : public QObject {
  Q_OBJECT

 public:
  // sPort is the port to use; maxRepeats the repeats allowed (none: no
  // limit). The settings (CheckClass, the firmware selection) are made by
  // the caller, and so is KeepWritingWhenOutputGoes.
  TUpdateCommand(const TCommandLine& line, std::string sPort, std::optional<int> maxRepeats,
                 QObject* parent = nullptr);
  ~TUpdateCommand() override;

  // --record: the file that gets the update's record line when it ends;
  // sFirmwareFile names the image of a firmware file.
  void SetRecord(std::unique_ptr<TRecordFile> record, const std::string& sFirmwareFile);

  // Starts the first run; the event loop ends with the exit status.
  void Start();

 private:
  void OnStarted(const QString& sPort);
  void OnReport(const QString& sText);
  void OnNotified(std::uint32_t uKind, std::int32_t iPayload, const QString& sText,
                  const std::vector<TChannel>& channels);
  void OnFinished(std::int32_t iResult);
  void OnStop(TStopRequest request);
  // One line on standard output, above the progress bar.
  void WriteOut(const std::string& sLine);
  // Text as it is (line ends included) on standard error, above the bar.
  void WriteErr(const std::string& sText);

  const std::string FsPort;
  const bool FbJson;
  const bool FbReadInfoOnly;
  const bool FbTerminalErr;
  const std::optional<int> FMaxRepeats;
  TRunControl FRun;
  TProgressBar FBar;
  // From the first run on, until the object goes: a request to stop after
  // the run ended changes nothing, and one that came meanwhile must not end
  // the process before the record is written.
  std::unique_ptr<TInterruptWatch> FStops;
  bool FbCompleted = false;  // the last notification said the update is done
  QString FsLastText;        // the text of the last notification
  std::unique_ptr<TRecordFile> FRecordFile;
  std::unique_ptr<TRecordTracker> FRecord;
  std::int32_t FnFailedAttempts = 0;  // frames that needed another attempt
};

}  // namespace vortel::cli
