// Several loggers at once: each port's update runs in a child process of
// its own (TUpdateChild); the bench shows them, passes a request to stop
// on, writes the record and sums them up. "update" with several ports and "station" both
// run on it.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/contract/uExitStatus.h"
#include "cli/contract/uOptionTable.h"
#include "cli/bench/uLiveLines.h"
#include "cli/record/uRecord.h"
#include "cli/bench/uUpdateChild.h"

namespace vortel::cli {

// True when the command line asks for a bench rather than one update.
bool IsBench(const TUpdateOptions& line);

// The ports of a bench: every --port, or with --all every listed port.
// None, with the reason, when they cannot be used (a port given twice, no
// port listed).
std::optional<std::vector<std::string>> BenchPorts(const TUpdateOptions& line, std::string& sError);

// The arguments of the child program that updates sOpenPath.
QStringList ChildArgs(const TUpdateOptions& line, const std::string& sOpenPath);

struct TSummaryRow {
  std::string sPort;
  std::int32_t iExit = 0;
  std::chrono::steady_clock::duration elapsed{};
  std::string sText;
};

// The summary table: a row per update under the header Port, Exit, Time and
// Result, the columns as wide as their widest entry.
std::string SummaryTable(const std::vector<TSummaryRow>& rows);

enum class TBenchKind {
  Ports,    // a fixed set of ports: a live line for each, to the end
  Station,  // ports as they come: live lines for those running, and a line
            // for each update that ends
};

class TUpdateBench : public QObject {
  Q_OBJECT

 public:
  // record: where every finished update is recorded; may be none.
  TUpdateBench(const TUpdateOptions& line, TBenchKind kind, std::unique_ptr<TRecordFile> record,
               QObject* parent = nullptr);
  ~TUpdateBench() override;

  // Starts the update of sPort, opened by the path OpenPath gives.
  void StartUpdate(const std::string& sPort);
  bool IsRunning(const std::string& sPort) const;
  std::size_t RunningCount() const;
  // Asks every update running to stop.
  void CancelAll();
  // A line for the user on standard error, above the live lines.
  void Say(const std::string& sText);
  // Leaves the live lines and prints the summary (not with --json), with a
  // last line when record lines were lost.
  void Finish();
  // cEXIT_RECORD_LOST when a record line could not be written, else 0 when
  // every update completed, else cEXIT_BENCH_FAILED.
  int ExitStatus() const;

 signals:
  // The update of that port is over and recorded.
  void updateEnded(const std::string& sPort, std::int32_t iExit);

 private:
  void OnEnded(TUpdateChild* pChild);
  void WriteOut(const std::string& sLine);
  void ScheduleDraw();
  void Draw();

  const TUpdateOptions FLine;
  const TBenchKind FKind;
  std::unique_ptr<TRecordFile> FRecord;
  const bool FbTerminalErr;
  // Report lines, prefixed with the port, unless the live lines already
  // show the same terminal (or --json asks for objects).
  const bool FbReportLines;
  TLiveLines FLive;
  QTimer FDrawTimer;
  std::vector<std::unique_ptr<TUpdateChild>> FChildren;  // in the order started
  std::vector<TSummaryRow> FRows;                        // in the order ended
  std::size_t FnRecordsLost = 0;                         // record lines not written
  std::string FsRecordError;                             // why the last of them was not
};

// update with several ports: runs them all, then the summary. The event
// loop ends with the exit status.
int RunMultiUpdate(const TUpdateOptions& line, const std::vector<std::string>& ports,
                   std::unique_ptr<TRecordFile> record);

}  // namespace vortel::cli
