/*
 * Scan drives the station: the device watch, the poll timer and the end of an update all lead to
 * it, and it compares the port list with FPorts to decide which updates to start. Stop sets
 * FbStopping, which turns Scan off for good; from then on each ended update only checks whether it
 * was the last, and the last one ends the event loop.
 */
#include "cli/bench/uStation.h"

#include <QCoreApplication>

#include <algorithm>
#include <set>
#include <vector>

#include "cli/console/uOutput.h"
#include "cli/bench/uPortSource.h"
#include "cli/console/uTerminal.h"
#include "frontend/uDeviceWatch.h"

namespace vortel::cli {

TStation::TStation(const TUpdateOptions& line, std::unique_ptr<TRecordFile> record, QObject* parent)
    : QObject(parent), FBench(line, TBenchKind::Station, std::move(record)) {
  FPoll.setInterval(cSTATION_POLL);
  connect(&FPoll, &QTimer::timeout, this, &TStation::Scan);
  connect(&FBench, &TUpdateBench::updateEnded, this,
          [this](const std::string& sPort, std::int32_t) { OnUpdateEnded(sPort); });
}

TStation::~TStation() = default;

void TStation::Start() {
  for (const std::string& sPort : ListedPorts()) {
    TPort& port = FPorts[sPort];
    port.bPresent = true;
    // Equal counts mean nothing is owed: Scan starts no update here until it has missed the port
    // once and then seen it again.
    port.nPlugs = port.nPlugsUpdated = 1;
    FBench.Say(sPort +
               " was plugged in before the station started and is left alone; plug it in again to update it.");
  }
  FWatch = new TDeviceWatch(this);
  connect(FWatch, &TDeviceWatch::portsChanged, this, &TStation::Scan);
  FPoll.start();
  FBench.Say("Waiting for loggers; every one plugged in gets an update. Ctrl+C ends.");
}

void TStation::Scan() {
  if (FbStopping) return;
  const std::vector<std::string> listed = ListedPorts();
  const std::set<std::string> now(listed.begin(), listed.end());
  // Entries of absent ports are kept, since their counts must outlive the unplugging.
  for (auto& [sPort, port] : FPorts)
    if (port.bPresent && !now.contains(sPort)) port.bPresent = false;
  for (const std::string& sPort : listed) {
    TPort& port = FPorts[sPort];
    if (!port.bPresent) {
      port.bPresent = true;
      ++port.nPlugs;
    }
    // One update per plug; a port plugged in again while its last update
    // still runs gets its turn when that one has ended.
    if (port.nPlugsUpdated < port.nPlugs && !FBench.IsRunning(sPort)) {
      // Taking over the count, not adding one, lets a single update serve all plugs that piled up:
      // with nPlugs 3 and nPlugsUpdated 1, one update starts and both are 3. It is set before
      // StartUpdate, so a Scan entered from there would find the plug taken.
      port.nPlugsUpdated = port.nPlugs;
      FBench.StartUpdate(sPort);
    }
  }
}

void TStation::OnUpdateEnded(const std::string& /*sPort*/) {
  if (FbStopping) {
    FinishWhenIdle();
  } else {
    // Serves a port plugged in again during its update; IsRunning must be false for it by now, or
    // it waits for a later scan.
    Scan();
  }
}

void TStation::Stop(TStopRequest request) {
  if (FbStopping) return;
  FbStopping = true;
  FPoll.stop();
  if (FBench.RunningCount() > 0) {
    FBench.CancelAll();
    FBench.Say(StopNotice(request, "Stopping", "the updates under way end at their next frame"));
  }
  // With no update running, no updateEnded would come to end the loop, so it is done here.
  FinishWhenIdle();
}

void TStation::FinishWhenIdle() {
  if (FBench.RunningCount() > 0) return;
  FBench.Finish();
  QCoreApplication::exit(FBench.ExitStatus());
}

int RunStationLoop(const TUpdateOptions& line, std::unique_ptr<TRecordFile> record) {
  TStation station(line, std::move(record));
  // Declared after station, so it is destroyed first and its callback cannot reach a station that
  // is gone.
  TInterruptWatch stops([&station](TStopRequest request) { station.Stop(request); });
  station.Start();
  return QCoreApplication::exec();
}

}  // namespace vortel::cli
