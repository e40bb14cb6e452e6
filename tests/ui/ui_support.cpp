/*
 * Lets tests drive the desktop program without a user or a device. The program starts its workers
 * through CommThreadClass, which TWorkers points at its own factory; the factory records each
 * start and builds the planned kind, and TWorkers::Post sends a notification to the window of the
 * last start. Dialogs go to TFakeDialogs, which logs and answers at once. ResetProgramState waits
 * for old workers, then restores the program-wide settings, so it belongs before a
 * TProgramUnderTest is made, which shows the program and returns once it is idle.
 */
#include "ui_support.h"

#include <QScreen>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>

#include "firmware/uFWVersions.h"
#include "ui/uMessage.h"
#include "frontend/uOptions.h"
#include "ui/uProtocol.h"
#include "link/uRS232.h"
#include "update/uSDCommThread.h"
#include "sim/uSimPort.h"

namespace vortel::test {

namespace {

// The time a test waits for workers of earlier tests to end.
constexpr int cWORKERS_GONE_MS = 30000;

// Guards gStarts and gKind. The living-worker count is atomic instead, because a worker's
// destructor lowers it without taking this lock.
std::mutex gLock;
std::vector<TWorkerStart> gStarts;
TWorkerKind gKind = TWorkerKind::Scripted;
std::atomic<int> gnAlive{0};

// A worker that counts itself among the living ones.
template <class TBase>
class TCounted : public TBase {
 public:
  TCounted(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort) : TBase(hWindow, cmd, sPort) {
    ++gnAlive;
  }
  ~TCounted() override { --gnAlive; }
};

// With an empty Execute the thread ends without posting anything, so what the window receives
// comes from TWorkers::Post.
class TScriptedBase : public TCommThread {
 public:
  using TCommThread::TCommThread;

 protected:
  void Execute() override {}
  void RunUpdate() override {}
};

// Drops only the waits that go through Sleep; time spent on the port itself still passes.
class TQuickBase : public TSDCommThread {
 public:
  using TSDCommThread::TSDCommThread;

 protected:
  void Sleep(std::chrono::milliseconds) override {}
};

}  // namespace

// ---------------------------------------------------------------------------

bool TFakeDialogs::Question(const QString& sText) {
  log << QStringLiteral("question: ") + sText;
  return bAnswer;
}

QString TFakeDialogs::OpenFile(const QString& sFolder) {
  openFolders << sFolder;
  return sOpenFile;
}

QString TFakeDialogs::SaveFile(const QString& /*sFolder*/) {
  log << QStringLiteral("save");
  return sSaveFile;
}

// Returns Accepted whatever onModal did to the window. The wait for exposure runs the event loop,
// so timers and posted messages can be handled before onModal is called.
int TFakeDialogs::ShowModal(QDialog& window) {
  if (auto* message = qobject_cast<TfrmMessage*>(&window)) {
    log << QStringLiteral("message: ") + message->Text();
  } else {
    log << QStringLiteral("modal: ") + window.windowTitle();
  }
  // Shown, not modal: where and how it shows is what a test looks at.
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) qWarning("%s was not exposed", qPrintable(window.windowTitle()));
  if (onModal) onModal(window);
  window.hide();
  return QDialog::Accepted;
}

void TFakeDialogs::ShowMessageBox(const QString& sText) { log << QStringLiteral("box: ") + sText; }

void TFakeDialogs::ShowError(const QString& sText) { log << QStringLiteral("error: ") + sText; }

void TFakeDialogs::Beep() { log << QStringLiteral("beep"); }

// Logged("box: ") turns the entry "box: Done" into "Done"; an empty prefix returns the whole log.
QStringList TFakeDialogs::Logged(const QString& prefix) const {
  QStringList entries;
  for (const QString& entry : log)
    if (entry.startsWith(prefix)) entries << entry.mid(prefix.size());
  return entries;
}

// ---------------------------------------------------------------------------

void TWorkers::Install(TWorkerKind kind) {
  std::lock_guard guard(gLock);
  gKind = kind;
  gStarts.clear();
  CommThreadClass = &TWorkers::Make;
}

void TWorkers::SetKind(TWorkerKind kind) {
  std::lock_guard guard(gLock);
  gKind = kind;
}

// The lock is held while the worker is constructed and is not recursive, so a worker's constructor
// must not call Starts, LastStart or SetKind.
std::unique_ptr<TCommThread> TWorkers::Make(THandleWindow hWindow, std::int32_t cmd, const std::string& sPort) {
  std::lock_guard guard(gLock);
  gStarts.push_back({hWindow, cmd, sPort});
  switch (gKind) {
    case TWorkerKind::Scripted: return std::make_unique<TCounted<TScriptedBase>>(hWindow, cmd, sPort);
    case TWorkerKind::Quick: return std::make_unique<TCounted<TQuickBase>>(hWindow, cmd, sPort);
    case TWorkerKind::Real: return std::make_unique<TCounted<TSDCommThread>>(hWindow, cmd, sPort);
  }
  return nullptr;
}

std::vector<TWorkerStart> TWorkers::Starts() {
  std::lock_guard guard(gLock);
  return gStarts;
}

// Before the first start this gives a default record, whose window is cNO_WINDOW.
TWorkerStart TWorkers::LastStart() {
  std::lock_guard guard(gLock);
  return gStarts.empty() ? TWorkerStart{} : gStarts.back();
}

int TWorkers::Alive() { return gnAlive; }

void TWorkers::Post(std::uint32_t uKind, std::int32_t iPayload) {
  // A failed QVERIFY2 marks the test as failed but returns only from Post; the calling test runs
  // on.
  QVERIFY2(PostWindowMessage(LastStart().hWindow, cWM_USER, uKind, iPayload), "no window to post to");
}

// ---------------------------------------------------------------------------

TSimPortName::TSimPortName(sim::TDeviceIdentity device, sim::TFaults faults) {
  // The counter gives each instance its own name, sim:ui-0, then sim:ui-1, so two simulated
  // loggers never share a port.
  static std::atomic<int> nPort{0};
  FsName = "sim:ui-" + std::to_string(nPort++);
  sim::RegisterSimPort(FsName, std::make_shared<sim::TLoggerModel>(device, faults));
}

TSimPortName::~TSimPortName() { UnregisterComPort(FsName); }

// ---------------------------------------------------------------------------

void ResetProgramState() {
  // This comes first because a running worker can still change settings such as SelectedFirmware.
  // On timeout the macro returns, leaving everything below undone.
  QTRY_COMPARE_WITH_TIMEOUT(TWorkers::Alive(), 0, cWORKERS_GONE_MS);
  AppMode = cAPP_MODE_NORMAL;
  ClearsMemory = false;
  CheckClass = true;
  CancelRequested = false;
  ReadInfoOnly = false;
  SelectedFirmware = cFW_NONE;
  FileLines.clear();
  FileHeader = TBl3FileHeader{};
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  TWorkers::Install(TWorkerKind::Scripted);
}

TProgramUnderTest::TProgramUnderTest(bool bInternal, std::vector<std::string> args, std::vector<std::string> ports)
    : FPorts(std::move(ports)) {
  args.insert(args.begin(), "vortel-fwupdate");
  // The port list is read from FPorts at each call, so changes made through Ports() show up at the
  // program's next query.
  TStartParams params{std::move(args), [bInternal] { return bInternal; }, [this] { return FPorts; }};
  FProgram = std::make_unique<TProgram>(FDialogs, std::move(params));
  FProgram->Show();
  if (!QTest::qWaitForWindowExposed(&Main())) qWarning("the main window was not exposed");
  QTRY_VERIFY(Main().IdleHandled());
}

TProgramUnderTest::~TProgramUnderTest() { End(); }

void TProgramUnderTest::End() {
  // Makes a second call harmless, such as the destructor's after a test has called End itself.
  if (!FProgram) return;
  // A test may have left the answer at "No", which would refuse a question asked on closing.
  FDialogs.bAnswer = true;
  Main().close();
  FProgram.reset();
}

QPushButton& TProgramUnderTest::Button(const char* pName) { return Control<QPushButton>(pName); }

QComboBox& TProgramUnderTest::PortBox() { return Control<QComboBox>("cbxPort"); }

QStringList TProgramUnderTest::Report() {
  // Anchored at the start, so "14-05-09 -> Ready" becomes "Ready" and a similar pattern later in
  // the line stays.
  static const QRegularExpression cSTAMP(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d -> "));
  QStringList lines;
  for (const QString& line : FProgram->frmProtocol().Lines()) {
    QString text = line;
    if (!text.contains(cSTAMP)) qWarning("report line without time stamp: %s", qPrintable(line));
    lines << text.remove(cSTAMP);
  }
  return lines;
}

QString TProgramUnderTest::LastReport() {
  const QStringList lines = Report();
  return lines.isEmpty() ? QString() : lines.back();
}

bool TProgramUnderTest::Idle() { return !Main().Running() && Button("btnProg").isEnabled(); }

bool ScreenHoldsTheMainWindow(const QWidget& main) {
  const QScreen* pScreen = main.screen();
  if (pScreen == nullptr) return false;
  // Room for a window of the main window's height below it, too.
  QRect needed = main.frameGeometry();
  // The top edge stays and the bottom moves down: a frame 400 high at y 50 needs the rows 50 to
  // 849.
  needed.setHeight(needed.height() * 2);
  return pScreen->availableGeometry().contains(needed);
}

}  // namespace vortel::test
