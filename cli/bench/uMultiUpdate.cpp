/*
 * Runs one child process per port and gathers their signals into one terminal view, one list of
 * result rows and one exit status. StartUpdate connects a child before starting it; its changes
 * reach Draw through a timer, and its end reaches OnEnded, which records the update, adds its row
 * and then emits updateEnded. Say and WriteOut take the live lines down around what they write.
 * For a fixed set of ports, RunMultiUpdate waits until no child is running, then calls Finish and
 * leaves the event loop.
 */
#include "cli/bench/uMultiUpdate.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "cli/console/uOutput.h"
#include "cli/bench/uPortSource.h"
#include "cli/console/uTerminal.h"
#include "frontend/uNotifyText.h"

namespace vortel::cli {
namespace {

// The live lines are drawn at most this often.
constexpr std::chrono::milliseconds cDRAW_PAUSE{100};
constexpr const char* cBELL = "\a";

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Counts the ports as given, before duplicates are looked for: the same port given twice makes a
// bench, which BenchPorts then refuses.
bool IsBench(const TUpdateOptions& line) { return line.bAll || line.ports.size() > 1; }

std::optional<std::vector<std::string>> BenchPorts(const TUpdateOptions& line, std::string& sError) {
  if (line.bAll && !line.ports.empty()) {
    sError = Flag(TOption::All) + " updates every listed port; give either " + Flag(TOption::All) + " or " +
             Flag(TOption::Port) + ".";
    return std::nullopt;
  }
  const std::vector<std::string> ports = line.bAll ? ListedPorts() : line.ports;
  if (ports.empty()) {
    sError = "No serial port is listed; give the ports with " + Flag(TOption::Port) + ".";
    return std::nullopt;
  }
  std::set<std::string> keys;
  for (const std::string& sPort : ports) {
    if (sPort.empty()) {
      sError = Flag(TOption::Port) + " needs a port name.";
      return std::nullopt;
    }
    // Ports are compared by PortKey, not by spelling, so two names with the same key count as one
    // port. The message shows the second spelling.
    if (!keys.insert(PortKey(sPort)).second) {
      sError = "The port " + sPort + " is given twice; a port takes one update at a time.";
      return std::nullopt;
    }
  }
  return ports;
}

// The JSON and yes flags are passed whether or not the bench itself was given them: TUpdateChild
// hands on the child's output as objects, and the bench prints its own form of it.
QStringList ChildArgs(const TUpdateOptions& line, const std::string& sOpenPath) {
  QStringList args{Q(std::string(cCMD_UPDATE)), Q(Flag(TOption::Port)), Q(sOpenPath), Q(Flag(TOption::Json)),
                   Q(Flag(TOption::Yes))};
  for (const std::string& sArg : PassedOnArguments(line)) args << Q(sArg);
  return args;
}

std::string SummaryTable(const std::vector<TSummaryRow>& rows) {
  const std::string sPort = "Port";
  const std::string sExit = "Exit";
  const std::string sTime = "Time";
  std::size_t nPort = sPort.size();
  std::size_t nTime = sTime.size();
  for (const auto& row : rows) {
    nPort = std::max(nPort, Printable(row.sPort).size());
    nTime = std::max(nTime, ShortDuration(row.elapsed).size());
  }
  const auto Row = [&](const std::string& port, const std::string& exit, const std::string& time,
                       const std::string& text) {
    // With a time column 5 wide the cells take 2 + 4 + 2 + 5 + 2 = 15 characters; snprintf would
    // cut a longer text rather than overrun the array.
    char cells[64];
    std::snprintf(cells, sizeof cells, "  %*s  %*s  ", static_cast<int>(sExit.size()), exit.c_str(),
                  static_cast<int>(nTime), time.c_str());
    std::string line = port;
    // The subtraction is unsigned, so port must never be longer than nPort. That holds because the
    // widths were measured on the same Printable text that the rows pass in.
    line.append(nPort - port.size(), ' ').append(cells).append(text);
    return line + "\n";
  };
  std::string table = Row(sPort, sExit, sTime, "Result");
  for (const auto& row : rows)
    table += Row(Printable(row.sPort), std::to_string(row.iExit), ShortDuration(row.elapsed), Printable(row.sText));
  return table;
}

// FbTerminalErr is declared ahead of FbReportLines and FLive, which read it, so it must stay
// before them in the class. With standard error on a terminal and standard output sent to a file,
// report lines are still written, since the live lines are not in that file.
TUpdateBench::TUpdateBench(const TUpdateOptions& line, TBenchKind kind, std::unique_ptr<TRecordFile> record,
                           QObject* parent)
    : QObject(parent),
      FLine(line),
      FKind(kind),
      FRecord(std::move(record)),
      FbTerminalErr(IsTerminal(TStream::Err)),
      FbReportLines(!line.bJson && kind == TBenchKind::Ports && !(FbTerminalErr && IsTerminal(TStream::Out))),
      FLive(FbTerminalErr) {
  FDrawTimer.setSingleShot(true);
  FDrawTimer.setInterval(cDRAW_PAUSE);
  connect(&FDrawTimer, &QTimer::timeout, this, &TUpdateBench::Draw);
}

TUpdateBench::~TUpdateBench() = default;

void TUpdateBench::StartUpdate(const std::string& sPort) {
  auto child = std::make_unique<TUpdateChild>(sPort, ChildArgs(FLine, OpenPath(sPort)), FLine.sFile);
  // Stays valid after the move into FChildren, which transfers the ownership and not the object.
  TUpdateChild* pChild = child.get();
  if (FLine.bJson) {
    connect(pChild, &TUpdateChild::jsonObject, this, [this](const QJsonObject& object) {
      WriteOut(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
    });
  } else if (FbReportLines) {
    connect(pChild, &TUpdateChild::reportLine, this, [this, sPort](const QString& sTime, const QString& sText) {
      WriteOut(Printable(sPort + ": " + sTime.toStdString() + " -> " + sText.toStdString()));
    });
  }
  connect(pChild, &TUpdateChild::changed, this, &TUpdateBench::ScheduleDraw);
  connect(pChild, &TUpdateChild::ended, this, [this, pChild] { OnEnded(pChild); });
  FChildren.push_back(std::move(child));
  // Started only once it is connected and listed, so that a signal it emits from here on is
  // neither missed nor about a child the bench does not know.
  pChild->Start();
  Draw();
}

// Ended children of a fixed set stay in FChildren, so being listed is not enough to count as
// running.
bool TUpdateBench::IsRunning(const std::string& sPort) const {
  return std::any_of(FChildren.begin(), FChildren.end(),
                     [&](const auto& child) { return child->Port() == sPort && !child->Ended(); });
}

std::size_t TUpdateBench::RunningCount() const {
  return static_cast<std::size_t>(
      std::count_if(FChildren.begin(), FChildren.end(), [](const auto& child) { return !child->Ended(); }));
}

void TUpdateBench::CancelAll() {
  for (const auto& child : FChildren) child->Stop();
}

void TUpdateBench::OnEnded(TUpdateChild* pChild) {
  const TRecordTracker& record = pChild->Record();
  // An update the record lacks says so wherever it is shown.
  std::string sText = pChild->Text();
  // Without a record file the condition is false at once and nothing counts as lost. A count above
  // zero therefore implies that FRecord is set, which Finish relies on.
  if (std::string sError; FRecord && !FRecord->Append(record.Line(), sError)) {
    ++FnRecordsLost;
    FsRecordError = sError;
    sText += " (not recorded: " + sError + ")";
    Say("Cannot write the record of " + pChild->Port() + " to '" + FRecord->Path() + "': " + sError);
  }
  FRows.push_back({pChild->Port(), pChild->ExitStatus(), record.Elapsed(), sText});
  const bool bFailed = pChild->ExitStatus() != cEXIT_OK;
  if (FKind == TBenchKind::Station && !FLine.bJson) {
    const std::string sHow = bFailed ? " failed (" + std::to_string(pChild->ExitStatus()) + ") after "
                                     : " completed in ";
    WriteOut(ReportLine(Printable(pChild->Port() + sHow + ShortDuration(record.Elapsed()) + ": " + sText)));
  }
  if (bFailed && FbTerminalErr) {
    WriteStream(TStream::Err, cBELL);
  }
  const std::string sPort = pChild->Port();
  const std::int32_t iExit = pChild->ExitStatus();
  // A station keeps running for days: an ended child goes, its row stays.
  if (FKind == TBenchKind::Station) {
    const auto it = std::find_if(FChildren.begin(), FChildren.end(),
                                 [pChild](const auto& child) { return child.get() == pChild; });
    if (it != FChildren.end()) {
      // This runs inside the child's own ended signal, so deleting it here would destroy the
      // sender during its emission. Ownership is released first, so that erase does not delete it,
      // and the event loop does so later.
      it->release()->deleteLater();
      FChildren.erase(it);
    }
  }
  Draw();
  // Emitted last, when the row and the list of children are up to date: a listener may call Finish
  // or ExitStatus straight away.
  emit updateEnded(sPort, iExit);
}

void TUpdateBench::Say(const std::string& sText) {
  // Without this the text would start at the end of the last live line, and the next redraw would
  // move up from the wrong place.
  FLive.Hide();
  WriteStream(TStream::Err, Printable(sText) + "\n");
  FLive.Show();
}

void TUpdateBench::WriteOut(const std::string& sLine) {
  FLive.Hide();
  WriteStream(TStream::Out, sLine + "\n");
  FLive.Show();
}

void TUpdateBench::ScheduleDraw() {
  // A running timer is not restarted, so steady changes cannot put the drawing off: changes at 0,
  // 30 and 60 ms give one draw at 100 ms.
  if (FLive.Enabled() && !FDrawTimer.isActive()) FDrawTimer.start();
}

void TUpdateBench::Draw() {
  // This draw already shows whatever a pending one was waiting for.
  FDrawTimer.stop();
  if (!FLive.Enabled()) return;
  std::size_t nPort = 0;
  for (const auto& child : FChildren) nPort = std::max(nPort, Printable(child->Port()).size());
  std::vector<std::string> lines;
  for (const auto& child : FChildren)
    if (FKind == TBenchKind::Ports || !child->Ended()) lines.push_back(child->LiveText(nPort, FLive.Columns()));
  FLive.Set(std::move(lines));
}

void TUpdateBench::Finish() {
  Draw();
  FLive.Leave();
  if (FLine.bJson) return;
  std::vector<TSummaryRow> rows = FRows;
  // A fixed set of ports in the order given; a station's updates as they ended.
  if (FKind == TBenchKind::Ports) {
    // The rank is the child's place in FChildren, which keeps its ended children for this kind of
    // bench. If A and B were started in that order and B ended first, the rows B, A have ranks 1,
    // 0 and are sorted to A, B.
    const auto Rank = [this](const TSummaryRow& row) {
      return std::find_if(FChildren.begin(), FChildren.end(),
                          [&row](const auto& child) { return child->Port() == row.sPort; }) -
             FChildren.begin();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&Rank](const TSummaryRow& a, const TSummaryRow& b) { return Rank(a) < Rank(b); });
  }
  std::string sLost;
  if (FnRecordsLost > 0)
    sLost = Printable("The record file '" + FRecord->Path() + "' lacks " + std::to_string(FnRecordsLost) + " of " +
                      std::to_string(FRows.size()) + " updates: " + FsRecordError + ".") +
            "\n";
  std::string sOut = "\n";
  sOut += SummaryTable(rows);
  sOut += sLost;
  WriteStream(TStream::Out, sOut);
}

// A lost record line outweighs the results of the updates. With no rows all_of is true, so a bench
// that ran nothing gives cEXIT_OK, while one with a child still running gives cEXIT_BENCH_FAILED.
int TUpdateBench::ExitStatus() const {
  if (FnRecordsLost > 0) return cEXIT_RECORD_LOST;
  const bool bAllDone = std::all_of(FRows.begin(), FRows.end(),
                                    [](const auto& row) { return row.iExit == cEXIT_OK; });
  return bAllDone && RunningCount() == 0 ? cEXIT_OK : cEXIT_BENCH_FAILED;
}

int RunMultiUpdate(const TUpdateOptions& line, const std::vector<std::string>& ports,
                   std::unique_ptr<TRecordFile> record) {
  TUpdateBench bench(line, TBenchKind::Ports, std::move(record));
  // Declared after bench, so it is destroyed first and its callback never refers to a bench that
  // is gone.
  TInterruptWatch stops([&bench](TStopRequest request) {
    bench.CancelAll();
    bench.Say(StopNotice(request, "Cancelling every update", "each ends at its next frame"));
  });
  QObject::connect(&bench, &TUpdateBench::updateEnded, &bench, [&bench] {
    // Each port's end arrives here; with three ports running, the first two return and the last
    // one prints the summary. A child must already count as ended when it emits its signal.
    if (bench.RunningCount() > 0) return;
    bench.Finish();
    QCoreApplication::exit(bench.ExitStatus());
  });
  for (const std::string& sPort : ports) bench.StartUpdate(sPort);
  return QCoreApplication::exec();
}

}  // namespace vortel::cli
