// The main window: the port box, "Update" (and "File" in file mode),
// "Cancel", "Close", the progress bar, the status bar and the "Info" menu.
// It owns the state of a run as the user sees it, starts runs through the
// shared run control and shows what the run control makes of the worker's
// notifications: report lines, status text, progress, title, beep and the
// message window.
#pragma once

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/uRunControl.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace vortel {

class IDialogs;
class TDeviceWatch;
class TfrmInfo;
class TfrmMessage;
class TfrmProtocol;
class TStatusText;

// What the main window reads while it is created.
struct TStartParams {
  // The program's arguments, the program itself first.
  std::vector<std::string> args;
  // Whether internal mode is switched on for the current user.
  std::function<bool()> fnIsInternalMode;
  // The serial ports present now, for the port box.
  std::function<std::vector<std::string>()> fnPortList;
};

// The program's own: internal mode from the user's settings, the ports of
// this machine.
TStartParams SystemStartParams(std::vector<std::string> args);

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  TfrmMain(IDialogs& dialogs, TStartParams params);
  ~TfrmMain() override;

  // The windows created after this one. Report lines and messages go there
  // from then on; before, messages go to a standard message box.
  void SetWindows(TfrmInfo& info, TfrmProtocol& protocol, TfrmMessage& message);

  // Running state, then a worker for FPort; cmd comes back in the worker's
  // completion and repeat notifications.
  void StartUpdate(std::int32_t cmd);
  // Idle state and the application title.
  void EndUpdate();
  void AddReport(const QString& sText);
  // The status bar's text and its hint (the full text on hover).
  void SetStatus(const QString& sText);
  // Empties the report and readies the firmware: none selected, or the file
  // sFileName loaded and selected; then records the port box's text as the
  // run's port. False, after telling the user why, when the file cannot be
  // used: then no run may start.
  bool PrepareFirmware(const QString& sFileName);
  // The message window over the lower part of this window, modal.
  void ShowInfoMessage(const QString& sText);

  // A run is under way (a worker runs, or a repeat waits for its start).
  bool Running() const { return FRun.Running(); }
  QString StatusText() const;
  // The first idle moment after start-up has been handled.
  bool IdleHandled() const { return FbIdleHandled; }
  TRunControl& RunControl() { return FRun; }

 public slots:
  void btnProgClick();
  void btnFileClick();
  void btnCancelClick();
  void btnCloseClick();
  void menInfoFirmwareClick();
  void menInfoFileClick();
  // A serial port arrived or went away.
  void OnDeviceChange();

 protected:
  // FormCloseQuery: during a run only after "Yes".
  void closeEvent(QCloseEvent* event) override;
  // OnWindowMoved follows the toolkit's own handling.
  void moveEvent(QMoveEvent* event) override;
  // Showing gives the window its frame, which moves its outer edges.
  void showEvent(QShowEvent* event) override;
  // The report window's first paint: its frame is known from then on.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void FormCreate();
  void ConnectRunControl();
  void ApplicationEvents1Idle();
  void OnWindowMoved();
  void FitReportOnScreen();
  void OnWorkerNotify(std::uint32_t uKind, std::int32_t iPayload);
  void OnProgress(int iPercent);
  void OnRunningChanged(bool bRunning);
  // What this window adds to the run's own texts, after them.
  void OnStartShown(bool bRepeat);
  void OnNotificationShown(std::uint32_t uKind, std::int32_t iPayload);
  // A run's message: the window's own note under it, then the message
  // window; nothing once this window has been closed.
  void OnRunMessage(const QString& sText);
  // A run ended for good: the focus goes where the next action is.
  void OnRunFinished(std::int32_t iResult);
  // Enables or disables what may not be used during a run.
  void SetRunningControls(bool bRunning);
  // Replaces the port box's entries, leaving its text as it is.
  void RefillPortBox();

  IDialogs& FDialogs;
  TStartParams FParams;
  TRunControl FRun;
  TfrmInfo* FfrmInfo = nullptr;
  TfrmProtocol* FfrmProtocol = nullptr;
  TfrmMessage* FfrmMessage = nullptr;
  TDeviceWatch* FDeviceWatch = nullptr;

  QString FPort;     // the port of the next run, recorded by PrepareFirmware
  QString FOpenDir;  // where the file dialog starts
  bool FbIdleHandled = false;
  bool FbClosed = false;  // the window was closed: the program ends
  bool FbPlaceShownReport = false;
  bool FbBusyCursor = false;
  bool FbProgressNote = false;  // the next progress is a worker's percentage
  int FnSilentRepeats = 0;      // repeats since the logger last answered
  bool FbImageGoing = false;    // the run has begun to send its image
  // After a line that failed and is tried again, the status it replaced
  // comes back once the run goes on.
  bool FbResumeStatus = false;
  QString FsResumeStatus;
  QString FsMessageNote;  // a line for under the run's final message

  QWidget* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* cbxPort = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* btnProg = nullptr;
  QPushButton* btnFile = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnCancel = nullptr;
  QCheckBox* chkReadInfoOnly = nullptr;
  TStatusText* StatusText1 = nullptr;
  QMenu* menInfo = nullptr;
  QAction* menInfoFirmware = nullptr;
  QAction* menInfoFile = nullptr;
};

}  // namespace vortel
