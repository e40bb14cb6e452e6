// Runs updates for a front end: starts the worker, turns its notifications
// into texts on the right channels, ends the run or repeats it as the rules
// say, and tells the front end through signals. The desktop program and the
// command line both drive their runs through it, so both behave alike.
//
// Repeats: when the logger stopped answering, a new run starts after a
// pause of cREPEAT_PAUSE with the same command number, and a Cancel pressed
// before or during the pause carries over into it, so it ends at its first
// frame with "Process cancelled!". After a programming failure the run ends
// as a failure and a new run starts at once with the cancel flag cleared.
//
// A repeat goes on only with the logger its chain of runs started with: the
// worker compares what the logger reports with what the runs before learned
// (ExpectedLogger), and before a repeated run starts, the port's USB device
// is compared with the one at the first start: another serial number, or a
// device that was unplugged and plugged in again, ends the chain with
// cEX_OTHER_LOGGER before the port is opened.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frontend/uNotifyText.h"
#include "frontend/uPortList.h"
#include "link/uWindowMessages.h"
#include "update/uSDCommThread.h"

namespace vortel {

// The pause before a run is repeated after the logger stopped answering.
inline constexpr std::chrono::milliseconds cREPEAT_PAUSE{1500};

// Loads the firmware for the next run: nothing is selected, and with a file
// name that file becomes the selected source. False, with the reason in
// *psError, when the file's header cannot be read, its lines not loaded,
// its header names an image no controller would take (CheckFileHeader, the
// class as CheckClass says), or its image could not be sent whole
// (CheckFirmwareImage); nothing is selected then. The reason does not name the file, which the caller shows
// with it.
bool PrepareFirmware(const std::filesystem::path& fileName, std::string* psError = nullptr);

class TRunControl : public QObject {
  Q_OBJECT

 public:
  explicit TRunControl(QObject* parent = nullptr);
  ~TRunControl() override;

  // The port name the user sees (the port box, or the command line's port);
  // asked at every start and for the text of a port that is not ready.
  void SetPortText(std::function<std::string()> fnPortText);
  // Whether a run stops after the image choice, asked at every start, a
  // repeated one too, as the desktop's check box is; without it a run keeps
  // what its StartUpdate was given.
  void SetReadInfoOnly(std::function<bool()> fnReadInfoOnly);
  // At most this many repeats of a run before it ends for good; none: no
  // limit.
  void SetMaxRepeats(std::optional<int> maxRepeats);
  // The pause before a run is repeated after the logger stopped answering
  // (cREPEAT_PAUSE unless set).
  void SetRepeatPause(std::chrono::milliseconds pause);
  // The USB device at a port now, or none (not a USB port, or gone); asked
  // at the first start of a run and before each repeat. Unless set, the
  // system's own (UsbIdentityOf on /sys).
  using TPortDevice = std::function<std::optional<TUsbIdentity>(const std::string& sPort)>;
  void SetPortDevice(TPortDevice fnPortDevice);

  // Starts a run on sPort: the start line, then a worker of the program's
  // worker class. bReadInfoOnly stops the run after the image choice.
  void StartUpdate(std::int32_t cmd, const std::string& sPort, bool bReadInfoOnly);
  // Asks the running worker to stop; it ends at its next frame.
  void Cancel();

  bool Running() const { return FbRunning; }
  // The result of the last run that ended: 0 after success, the result
  // code after a failure, cEX_NO_ANSWER when the repeats ran out.
  std::int32_t LastResult() const { return FiLastResult; }
  // Whether the last run that ended was to be repeated and no repeat was
  // left (finished with cEX_NO_ANSWER or cEX_PROGRAMMING).
  bool RanOutOfRepeats() const { return FbRanOut; }
  // Why the port of the last run failed (its open or a port call), as one
  // line; empty when the run did not fail at its port or the reason is not
  // known. The message of that failure carries it as its second line.
  const std::string& Reason() const { return FsReason; }

 signals:
  // A run starts, the first or a repeated one, on this port; its start line
  // follows on the report and status channels.
  void started(const QString& sPort);
  // Every notification as it came, with the text made for it and the
  // channels that text goes to, in order (report, status and message follow
  // as signals of their own).
  void notified(std::uint32_t uKind, std::int32_t iPayload, const QString& sText,
                const std::vector<vortel::TChannel>& channels);
  // The texts of a start went out (bRepeat for a repeated run of the same
  // chain); a front end may add its own after them.
  void startShown(bool bRepeat);
  // The texts and reactions of a notification went out (after a final one's
  // message window has closed, after the start of a repeat at once).
  void shown(std::uint32_t uKind, std::int32_t iPayload);
  void report(const QString& sText);
  void status(const QString& sText);
  void message(const QString& sText);
  void progress(int iPercent);
  void beep();
  void runningChanged(bool bRunning);
  // A run ended and no repeat follows.
  void finished(std::int32_t iResult);
  // An attempt of a frame failed; iAttempt is 1 for a frame's first failure.
  // The window has no text for it.
  void attemptFailed(std::int32_t iAttempt);

 private:
  // StartUpdate with the cancel flag the new worker starts with; bRepeat for
  // a repeated run of the same chain.
  void Start(std::int32_t cmd, const std::string& sPort, bool bReadInfoOnly, bool bCancel, bool bRepeat);
  // Why the port of a repeat leads to another device than the first run's;
  // empty when it does not, or when that cannot be told.
  std::string OtherPortDevice() const;
  void Drain();
  void Handle(std::uint32_t uKind, std::int32_t iPayload);
  // Keeps what a notification tells of the logger, unless already known.
  void Learn(std::uint32_t uKind, std::int32_t iPayload);
  void Show(const TReaction& reaction, const std::string& sReason = {});
  void EndUpdate(std::int32_t iResult);
  bool MayRepeat();
  // The run is over and no repeat follows.
  void Finish(std::int32_t iResult, bool bRanOut);

  THandleWindow FhWindow = cNO_WINDOW;
  std::function<std::string()> FfnPortText;
  std::function<bool()> FfnReadInfoOnly;
  std::string FsPort;
  bool FbReadInfoOnly = false;
  bool FbRunning = false;
  std::int32_t FiLastResult = 0;
  std::string FsReason;
  std::optional<int> FMaxRepeats;
  int FnRepeats = 0;
  bool FbRanOut = false;
  QTimer FRepeatTimer;
  std::int32_t FiRepeatCmd = 0;
  bool FbKeptCancel = false;
  // The chain of runs: the logger as its runs learned it, and the port's
  // USB device at its first start.
  TLoggerIdentity FLogger;
  bool FbControllerNext = false;  // the next version is the controller's
  TPortDevice FfnPortDevice;
  std::optional<TUsbIdentity> FFirstDevice;
  // The ports whose slow adapter the user was told of.
  std::set<std::string> FSlowPortsTold;
};

}  // namespace vortel
