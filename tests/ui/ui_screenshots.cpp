// Takes pictures of the desktop program as a user sees it, for a person to
// look at: the windows on a real X display (scripts/screenshots.sh runs this
// under Xvfb), a real update against the simulator program on a
// pseudo-terminal, and the program's own dialogs, answered by a hand that
// says "Yes" and closes each window of ours once it has been taken.
//
//   vortel-fwupdate-shots <output folder> [--small-screen]
//
// With --small-screen it checks, on whatever screen it is given (the script
// gives it 1280 x 800 at QT_SCALE_FACTOR=2), that each window is on it.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "link/uCommThread.h"
#include "firmware/uFWVersions.h"
#include "ui/uInfo.h"
#include "ui/uMessage.h"
#include "frontend/uOptions.h"
#include "ui/uProgram.h"
#include "ui/uProtocol.h"
#include "update/uSDCommThread.h"
#include "support/sim_launcher.h"
#include "ui/uStdDialogs.h"

namespace vortel::shots {

namespace {

constexpr int cMARGIN = 12;
constexpr int cSETTLE_MS = 400;
constexpr int cRUN_MS = 60000;

QString gOutDir;
int gnFailures = 0;

// Lets the event loop run until done() or the time is up.
bool WaitUntil(const std::function<bool()>& done, int iMaxMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > iMaxMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

void Settle() {
  WaitUntil([] { return false; }, cSETTLE_MS);
}

// This part of the screen.
void TakeArea(const QString& sName, const QRect& shot) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap picture = screen->grabWindow(0, shot.x(), shot.y(), shot.width(), shot.height());
  const QString path = QDir(gOutDir).filePath(sName);
  if (picture.isNull() || !picture.save(path)) {
    std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    ++gnFailures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
}

// The screen's part that holds these windows, with a margin.
void Take(const QString& sName, const QList<const QWidget*>& windows) {
  QRect area;
  for (const QWidget* w : windows)
    if (w && w->isVisible()) area = area.united(w->frameGeometry());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  TakeArea(sName, area.adjusted(-cMARGIN, -cMARGIN, cMARGIN, cMARGIN).intersected(screen));
}

// The program's dialogs, with a hand on them: questions are answered "Yes",
// the file dialog gives a prepared file, and each modal window of ours is
// taken and then closed.
class TShotDialogs : public TStdDialogs {
 public:
  bool Question(const QString&) override { return true; }
  QString OpenFile(const QString&) override { return sOpenFile; }
  int ShowModal(QDialog& window) override {
    QTimer::singleShot(cSETTLE_MS, &window, [this, &window] {
      if (fnCheck) fnCheck(window);
      Take(sNextShot, {window.parentWidget(), &window});
      window.accept();
    });
    return window.exec();
  }

  QString sOpenFile;
  QString sNextShot;
  std::function<void(const QDialog&)> fnCheck;
};

// A firmware file that is not built in: image 2.08's lines under version
// 2.10 of today.
QString WriteFirmwareFile(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("VORTEL_V2_10_PF11_PR17_BL2_1.hex"));
  std::ofstream file(path.toStdString());
  file << "bootloader=2\nbootloader version=1\nclass=26122\nversionH=2\nversionL=10\nplatform=11\nprint=17\n"
       << "date=" << QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toStdString()
       << "\n";
  for (std::int32_t i = 0; i <= GetFirmwareLastLine(cFW_V2_08); ++i) {
    SelectedFirmware = cFW_V2_08;
    file << GetSelectedLine(i) << "\n";
  }
  SelectedFirmware = cFW_NONE;
  return path;
}

TStartParams Params(bool bInternal, std::vector<std::string> args, const std::string& sPort) {
  args.insert(args.begin(), "vortel-fwupdate");
  return {std::move(args), [bInternal] { return bInternal; }, [sPort] { return std::vector<std::string>{sPort}; }};
}

int Run() {
  test::TSimLauncher logger(sim::TDeviceIdentity{});
  const std::string sPort = logger.SlavePath();
  if (sPort.empty()) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  CommThreadClass = &MakeCommThread<TSDCommThread>;
  TShotDialogs dialogs;
  QTemporaryDir dir;

  {
    // A user's first look: normal mode, idle.
    TProgram program(dialogs, Params(false, {}, sPort));
    program.Show();
    Settle();
    Take(QStringLiteral("1-main-normal-idle.png"), {&program.frmMain()});
  }

  AppMode = cAPP_MODE_NORMAL;
  TProgram program(dialogs, Params(true, {"f:+"}, sPort));
  TfrmMain& main = program.frmMain();
  program.Show();
  WaitUntil([&] { return main.IdleHandled() && program.frmProtocol().isVisible(); }, cRUN_MS);
  Settle();
  Take(QStringLiteral("2-file-mode-with-report.png"), {&main, &program.frmProtocol()});

  // "Update", caught with the bar under way; the message window after the
  // success is taken while it shows.
  dialogs.sNextShot = QStringLiteral("4-message-after-success.png");
  main.findChild<QPushButton*>(QStringLiteral("btnProg"))->click();
  if (!WaitUntil([&] { return main.windowTitle().endsWith('%') && main.windowTitle().chopped(1).toInt() >= 40; },
                 cRUN_MS)) {
    std::fprintf(stderr, "the run did not get under way: %s\n", qPrintable(main.StatusText()));
    ++gnFailures;
  }
  Take(QStringLiteral("3-run-in-progress.png"), {&main, &program.frmProtocol()});
  if (!WaitUntil([&] { return !main.Running(); }, cRUN_MS)) ++gnFailures;

  // "File version" with a file that is not built in.
  dialogs.sOpenFile = WriteFirmwareFile(dir);
  dialogs.sNextShot = QStringLiteral("5-overview-file-version.png");
  main.findChild<QAction*>(QStringLiteral("menInfoFile"))->trigger();

  // "Cancel" while the image goes out: the message says what that left.
  dialogs.sNextShot = QStringLiteral("6-cancel-mid-write.png");
  main.findChild<QPushButton*>(QStringLiteral("btnProg"))->click();
  if (!WaitUntil([&] { return main.windowTitle().endsWith('%') && main.windowTitle().chopped(1).toInt() >= 20; },
                 cRUN_MS))
    ++gnFailures;
  main.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
  if (!WaitUntil([&] { return !main.Running(); }, cRUN_MS)) ++gnFailures;
  logger.Stop();

  // A logger that has stopped answering: after a few repeats the status
  // and the report say what to check and that "Cancel" stops it.
  test::TSimLauncher silent(sim::TDeviceIdentity{}, sim::TFaults{.silentAfterFrame = 0});
  main.findChild<QComboBox*>(QStringLiteral("cbxPort"))->setEditText(QString::fromStdString(silent.SlavePath()));
  main.findChild<QPushButton*>(QStringLiteral("btnProg"))->click();
  if (!WaitUntil([&] { return main.StatusText().startsWith(QStringLiteral("Repeat 3")); }, cRUN_MS)) {
    std::fprintf(stderr, "no advice after three repeats: %s\n", qPrintable(main.StatusText()));
    ++gnFailures;
  }
  Settle();
  Take(QStringLiteral("7-silent-logger-advice.png"), {&main, &program.frmProtocol()});
  dialogs.sNextShot = QStringLiteral("8-silent-logger-cancelled.png");
  main.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
  if (!WaitUntil([&] { return !main.Running(); }, cRUN_MS)) ++gnFailures;
  silent.Stop();
  return gnFailures == 0 ? 0 : 1;
}

// Every window of ours that shows lies on the screen.
void CheckOnScreen(const QList<const QWidget*>& windows) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  for (const QWidget* w : windows) {
    if (!w->isVisible() || area.contains(w->frameGeometry())) continue;
    const QRect r = w->frameGeometry();
    std::fprintf(stderr, "%s is off the screen (%dx%d): %d,%d %dx%d\n", qPrintable(w->windowTitle()), area.width(),
                 area.height(), r.x(), r.y(), r.width(), r.height());
    ++gnFailures;
  }
}

// A small screen at a high scale: the file mode with its report window, and
// the overview, each on the screen.
int RunSmallScreen() {
  CommThreadClass = &MakeCommThread<TSDCommThread>;
  TShotDialogs dialogs;
  TProgram program(dialogs, Params(true, {"f:+"}, "/dev/ttyUSB0"));
  TfrmMain& main = program.frmMain();
  program.Show();
  WaitUntil([&] { return main.IdleHandled() && program.frmProtocol().isVisible(); }, cRUN_MS);
  Settle();
  CheckOnScreen({&main, &program.frmProtocol()});
  const QRect area = QGuiApplication::primaryScreen()->geometry();
  TakeArea(QStringLiteral("9-small-screen-scale-2.png"), area);
  dialogs.sNextShot = QStringLiteral("10-small-screen-overview.png");
  dialogs.fnCheck = [](const QDialog& window) { CheckOnScreen({&window}); };
  main.move(area.right() + 1 - main.frameGeometry().width(), main.y());
  Settle();
  main.findChild<QAction*>(QStringLiteral("menInfoFirmware"))->trigger();
  return gnFailures == 0 ? 0 : 1;
}

}  // namespace

}  // namespace vortel::shots

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const bool bSmall = argc == 3 && std::string_view(argv[2]) == "--small-screen";
  if (argc != 2 && !bSmall) {
    std::fprintf(stderr, "usage: vortel-fwupdate-shots <output folder> [--small-screen]\n");
    return 2;
  }
  vortel::shots::gOutDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(vortel::shots::gOutDir);
  return bSmall ? vortel::shots::RunSmallScreen() : vortel::shots::Run();
}
