// One update of a bench, run by this program started again as a child
// process ("update --port X --json --yes ..."): the run state of an update is
// process-wide, and a crash or hang on one port then cannot touch another.
// Reads the child's JSON objects line by line and keeps what the bench shows
// and records of it; a child that ends without its result object is a
// failed update with a text that says how it ended.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/console/uProgressBar.h"
#include "cli/record/uRecord.h"

namespace vortel::cli {

enum class TChildPhase { Starting, Identifying, Programming, Pausing, Completed, Failed };

// "1:05": a duration as the bench shows it.
std::string ShortDuration(std::chrono::steady_clock::duration duration);

class TUpdateChild : public QObject {
  Q_OBJECT

 public:
  // sPort: the port as the user knows it; args: the arguments of the child
  // program; sFirmwareFile: the firmware file the child sends, if any.
  TUpdateChild(std::string sPort, QStringList args, std::string sFirmwareFile, QObject* parent = nullptr);
  ~TUpdateChild() override;

  void Start();
  // Asks the update to stop: its run ends at its next frame.
  void Stop();

  const std::string& Port() const { return FsPort; }
  bool Ended() const { return FPhase == TChildPhase::Completed || FPhase == TChildPhase::Failed; }
  // The exit status this update alone would have had; valid once ended.
  std::int32_t ExitStatus() const { return FiExit; }
  // The update's last text (with the child's reason, when it gave one).
  const std::string& Text() const { return FsText; }
  const TRecordTracker& Record() const { return FRecord; }

  // The update's live line, the port padded to nPortWidth, at most
  // nColumns wide.
  std::string LiveText(std::size_t nPortWidth, std::size_t nColumns) const;

 signals:
  // Every object the child printed, and the result object made for a child
  // that ended without one; "port" names the port as the user knows it.
  void jsonObject(const QJsonObject& object);
  // A report line's time stamp and text (the start of a run, a
  // notification, or the end of a child that left no result).
  void reportLine(const QString& sTime, const QString& sText);
  void changed();
  // The update is over; the record knows its result.
  void ended();

 private:
  void ReadOut();
  void ReadErr();
  void Take(const QByteArray& line);
  void OnObject(QJsonObject object);
  void OnProcessEnd(int iExitCode, QProcess::ExitStatus status);
  // sReason: the child's word on why, shown after the text.
  void End(std::int32_t iExit, const std::string& sText, const std::string& sReason = {});
  // The result object for a child that left none.
  void EndWithoutResult(std::int32_t iExit, const std::string& sText);

  const std::string FsPort;
  const QStringList FArgs;
  QProcess FProcess;
  TRecordTracker FRecord;
  TChildPhase FPhase = TChildPhase::Starting;
  std::int32_t FiExit = 0;
  std::string FsText;
  std::string FsLastErr;  // the child's last line on standard error
  bool FbResult = false;  // the child printed its result object
  TProgressState FProgress;
  TClock::time_point FLinesStart{};
  std::int32_t FnRuns = 0;
};

}  // namespace vortel::cli
