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
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "frontend/uNotifyText.h"
#include "link/uWindowMessages.h"

namespace vortel {

inline constexpr std::chrono::milliseconds cREPEAT_PAUSE{1500};

// Loads the firmware for the next run: nothing is selected, and with a file
// name that file becomes the selected source. False, with the reason in
// *psError, when the file's header cannot be read or its lines not loaded.
bool PrepareFirmware(const std::string& sFileName, std::string* psError = nullptr);

class TRunControl : public QObject {
  Q_OBJECT

 public:
  explicit TRunControl(QObject* parent = nullptr);
  ~TRunControl() override;

  // The port name the user sees (the port box, or the command line's port);
  // asked at every start and for the text of a port that is not ready.
  void SetPortText(std::function<std::string()> fnPortText);
  // At most this many repeats of a run before it ends for good; none: no
  // limit.
  void SetMaxRepeats(std::optional<int> maxRepeats);

  // Starts a run on sPort: the start line, then a worker of the program's
  // worker class. bReadInfoOnly stops the run after the image choice.
  void StartUpdate(std::int32_t cmd, const std::string& sPort, bool bReadInfoOnly);
  // Asks the running worker to stop; it ends at its next frame.
  void Cancel();

  bool Running() const { return FbRunning; }
  // The result of the last run that ended: 0 after success, the result
  // code after a failure, cEX_NO_ANSWER when the repeats ran out.
  std::int32_t LastResult() const { return FiLastResult; }

 signals:
  // Every notification as it came, with the text made for it.
  void notified(std::uint32_t uKind, std::int32_t iPayload, const QString& sText);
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
  // StartUpdate with the cancel flag the new worker starts with.
  void Start(std::int32_t cmd, const std::string& sPort, bool bReadInfoOnly, bool bCancel);
  void Drain();
  void Handle(std::uint32_t uKind, std::int32_t iPayload);
  void Show(const TReaction& reaction);
  void EndUpdate(std::int32_t iResult);
  bool MayRepeat();

  THandleWindow FhWindow = cNO_WINDOW;
  std::function<std::string()> FfnPortText;
  std::string FsPort;
  bool FbReadInfoOnly = false;
  bool FbRunning = false;
  std::int32_t FiLastResult = 0;
  std::optional<int> FMaxRepeats;
  int FnRepeats = 0;
  QTimer FRepeatTimer;
  std::int32_t FiRepeatCmd = 0;
  bool FbKeptCancel = false;
};

}  // namespace vortel
