// Station mode: waits for loggers and updates every USB serial port that
// appears, once, as soon as it appears, while the others go on. A port that
// stays is not updated again; unplugged and plugged in again, it is. Runs
// until Ctrl+C or a request to terminate, then sums up every update it ran.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "cli/contract/uOptionTable.h"
#include "cli/bench/uMultiUpdate.h"
#include "cli/record/uRecord.h"
#include "cli/console/uTerminal.h"

namespace vortel {
class TDeviceWatch;
}

namespace vortel::cli {

// How often the station looks at the port list besides what udev tells it:
// it then also sees ports where no udev daemon runs (a container), and the
// tests' fake sysfs tree.
inline constexpr std::chrono::milliseconds cSTATION_POLL{1000};

class TStation : public QObject {
  Q_OBJECT

 public:
  TStation(const TUpdateOptions& line, std::unique_ptr<TRecordFile> record, QObject* parent = nullptr);
  ~TStation() override;

  // Takes note of the ports there now (they are left alone) and starts
  // watching.
  void Start();
  // A request to stop: no new updates; those under way are cancelled, and
  // when they have ended the summary follows and the event loop ends.
  void Stop(TStopRequest request);

 private:
  // Compares the port list with the last one: a new port gets its update.
  void Scan();
  void OnUpdateEnded(const std::string& sPort);
  void FinishWhenIdle();

  struct TPort {
    bool bPresent = false;
    int nPlugs = 0;         // how often it appeared
    int nPlugsUpdated = 0;  // the plug its last update started on
  };

  TUpdateBench FBench;
  TDeviceWatch* FWatch = nullptr;
  QTimer FPoll;
  std::map<std::string, TPort> FPorts;
  bool FbStopping = false;
};

// The station command; the event loop ends with the exit status.
int RunStationLoop(const TUpdateOptions& line, std::unique_ptr<TRecordFile> record);

}  // namespace vortel::cli
