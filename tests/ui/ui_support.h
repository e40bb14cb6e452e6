// What the desktop program's tests share: dialogs that answer as a test
// says and record what was asked, workers a test controls, and the program
// with its windows under test.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/uCommThread.h"
#include "ui/uDialogs.h"
#include "sim/uLoggerSim.h"
#include "ui/uProgram.h"
#include "link/uWindowMessages.h"

namespace vortel::test {

// Answers the program's dialogs and keeps a log of what it was shown, in
// order: "question: <text>", "message: <text>", "box: <text>", "save",
// "error: <text>", "modal: <caption>", "beep".
class TFakeDialogs : public IDialogs {
 public:
  bool Question(const QString& sText) override;
  QString OpenFile(const QString& sFolder) override;
  QString SaveFile(const QString& sFolder) override;
  int ShowModal(QDialog& window) override;
  void ShowMessageBox(const QString& sText) override;
  void ShowError(const QString& sText) override;
  void Beep() override;

  // Entries of the log that start with prefix, the prefix cut off.
  QStringList Logged(const QString& prefix) const;

  // The answer to the next questions; "Yes" unless a test says otherwise.
  bool bAnswer = true;
  // What the file dialog returns; empty: the user cancelled.
  QString sOpenFile;
  QStringList openFolders;
  // What the save dialog returns; empty: the user cancelled.
  QString sSaveFile;
  // Called while a modal window of ours is shown, before it closes.
  std::function<void(QDialog&)> onModal;
  QStringList log;
};

// How a worker started by the program behaves.
enum class TWorkerKind {
  // Does nothing: the test posts its notifications for it.
  Scripted,
  // The update worker without its pauses, on the in-process simulated
  // logger of its port name.
  Quick,
  // The update worker as the program has it, waits and all.
  Real,
};

struct TWorkerStart {
  THandleWindow hWindow = cNO_WINDOW;
  std::int32_t cmd = 0;
  std::string sPort;
};

// The program's worker class during a test: records each start and builds
// the kind of worker the test planned.
class TWorkers {
 public:
  // Makes this the program's worker class; every start builds `kind`.
  static void Install(TWorkerKind kind);
  // From the next start on, workers of this kind; the starts are kept.
  static void SetKind(TWorkerKind kind);
  // The starts so far.
  static std::vector<TWorkerStart> Starts();
  static TWorkerStart LastStart();
  // Workers built and not yet freed.
  static int Alive();
  // Posts a notification as the last started worker would.
  static void Post(std::uint32_t uKind, std::int32_t iPayload);

 private:
  static std::unique_ptr<TCommThread> Make(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort);
};

// A simulated logger in this process under a port name of its own.
class TSimPortName {
 public:
  explicit TSimPortName(sim::TDeviceIdentity device = {}, sim::TFaults faults = {});
  ~TSimPortName();
  const std::string& Name() const { return FsName; }

 private:
  std::string FsName;
};

// Brings the program-wide settings back to their state at program start and
// waits until the workers of earlier tests have gone.
void ResetProgramState();

// The program with its four windows, shown, in normal or internal mode, with
// these arguments (the program's own name is put in front) and these ports.
// Whether the screen has room for the main window where it stands: a window
// placed by it is kept on the screen, so where the screen is smaller (Qt's
// minimal platform under Wine) its place beside the main window is not the
// one a test of that place expects.
bool ScreenHoldsTheMainWindow(const QWidget& main);

class TProgramUnderTest {
 public:
  explicit TProgramUnderTest(bool bInternal, std::vector<std::string> args = {},
                             std::vector<std::string> ports = {"/dev/ttyUSB0"});
  ~TProgramUnderTest();

  TfrmMain& Main() { return FProgram->frmMain(); }
  TProgram& Program() { return *FProgram; }
  TFakeDialogs& Dialogs() { return FDialogs; }
  std::vector<std::string>& Ports() { return FPorts; }

  template <class TControl>
  TControl& Control(const char* pName) {
    auto* control = Main().findChild<TControl*>(QString::fromLatin1(pName));
    if (!control) qFatal("no control %s", pName);
    return *control;
  }
  QPushButton& Button(const char* pName);
  QComboBox& PortBox();

  // The report's lines without their time stamps.
  QStringList Report();
  QString LastReport();
  bool Idle();
  // Closes the program's windows and frees them, as the program's end does.
  void End();

 private:
  TFakeDialogs FDialogs;
  std::vector<std::string> FPorts;
  std::unique_ptr<TProgram> FProgram;
};

}  // namespace vortel::test
