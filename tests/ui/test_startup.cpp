// The program's start: what each mode and option makes of the main window,
// the report window's place and visibility, and the question before
// "Update".
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>

#include <filesystem>

#include "support/fifo_watch.h"
#include "firmware/uFWVersions.h"
#include "ui/uInfo.h"
#include "ui/uMessage.h"
#include "frontend/uOptions.h"
#include "ui/uProgram.h"
#include "ui/uProtocol.h"
#include "frontend/uQuestions.h"
#include "update/uSDCommThread.h"
#include "ui/uTexts.h"
#include "ui_support.h"

namespace vortel::test {

namespace {

QString SaveQuestion() { return QtText(cQUESTION_SAVE_MEASUREMENTS); }
QString ClearsQuestion() { return QtText(cQUESTION_CLEARS_MEMORY); }

}  // namespace

class TestStartup : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() { ResetProgramState(); }

  void modes_data();
  void modes();
  void controlsAfterStart();
  void reportWindowStaysUnderTheMainWindow();
  void messageWindowOverTheLowerPart();
  void reportWindowRefusesToClose();
  void messageWindowHasAFixedSize();
  void readInfoOnlyHasRoomForItsText();
  void internalModeFromTheUserSettings();
  void infoRequest_data();
  void infoRequest();
  void programIconInEverySize();
  void settingsThatAreNoFileMeanNormalMode();
};

void TestStartup::modes_data() {
  QTest::addColumn<bool>("bInternal");
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("appMode");
  QTest::addColumn<bool>("bClearsMemory");
  QTest::addColumn<bool>("bCheckClass");
  QTest::addColumn<QString>("question");  // before "Update"; empty: none

  QTest::newRow("normal") << false << QStringList{} << 0 << false << true << SaveQuestion();
  QTest::newRow("normal, mf:+ acts") << false << QStringList{"mf:+"} << 0 << true << true << ClearsQuestion();
  QTest::newRow("normal, f:+ and cc:- ignored")
      << false << QStringList{"f:+", "cc:-"} << 0 << false << true << SaveQuestion();
  QTest::newRow("internal") << true << QStringList{} << 1 << false << true << QString();
  QTest::newRow("internal, first mf: wins")
      << true << QStringList{"MF:+", "mf:-"} << 1 << true << true << ClearsQuestion();
  QTest::newRow("internal, f: alone is no option")
      << true << QStringList{"f:", "cc:--"} << 1 << false << true << QString();
  QTest::newRow("file mode") << true << QStringList{"f:+"} << 2 << false << true << QString();
  QTest::newRow("file mode, CC:- and mf:+")
      << true << QStringList{"CC:-", "f:+", "mf:+"} << 2 << true << false << ClearsQuestion();
}

// Everything the mode and the options decide, and the question "Update"
// asks, declined: a declined question leaves no trace.
void TestStartup::modes() {
  QFETCH(bool, bInternal);
  QFETCH(QStringList, args);
  QFETCH(int, appMode);
  QFETCH(bool, bClearsMemory);
  QFETCH(bool, bCheckClass);
  QFETCH(QString, question);

  std::vector<std::string> argv;
  for (const QString& arg : args) argv.push_back(arg.toStdString());
  TProgramUnderTest p(bInternal, argv);

  QCOMPARE(AppMode, appMode);
  QCOMPARE(ClearsMemory, bClearsMemory);
  QCOMPARE(CheckClass.load(), bCheckClass);

  const bool bFileMode = appMode == cAPP_MODE_FILE;
  QPushButton& update = p.Button("btnProg");
  QPushButton& file = p.Button("btnFile");
  QPushButton& close = p.Button("btnClose");
  QCOMPARE(file.isVisible(), bFileMode);
  QCOMPARE(p.Main().findChild<QAction*>("menInfoFile")->isVisible(), bFileMode);
  if (bFileMode) {
    QCOMPARE(update.width(), close.width() / 2);
    QCOMPARE(file.width(), close.width() / 2);
    QCOMPARE(file.x(), update.x() + update.width() + 8);
  } else {
    QCOMPARE(update.width(), close.width());
  }
  QCOMPARE(p.Control<QCheckBox>("chkReadInfoOnly").isVisible(), bInternal && ReadInfoSupported);
  QVERIFY(!p.Control<QCheckBox>("chkReadInfoOnly").isChecked());
  QCOMPARE(p.Main().StatusText(), bClearsMemory ? QStringLiteral("F") : QString());
  // The report window shows from the first idle moment in internal modes.
  QCOMPARE(p.Program().frmProtocol().isVisible(), appMode > 0);

  p.Dialogs().bAnswer = false;
  update.click();
  if (question.isEmpty()) {
    QVERIFY(p.Dialogs().Logged("question: ").isEmpty());
    QCOMPARE(TWorkers::Starts().size(), std::size_t{1});
    QCOMPARE(p.Report(), QStringList{"Start at serial port \"/dev/ttyUSB0\""});
  } else {
    QCOMPARE(p.Dialogs().Logged("question: "), QStringList{question});
    QVERIFY(TWorkers::Starts().empty());
    QVERIFY(p.Report().isEmpty());
    QCOMPARE(p.Main().StatusText(), bClearsMemory ? QStringLiteral("F") : QString());
    QVERIFY(p.Idle());
  }
}

void TestStartup::controlsAfterStart() {
  TProgramUnderTest p(false, {}, {"/dev/ttyUSB1", "/dev/ttyUSB0"});
  TfrmMain& main = p.Main();

  QCOMPARE(main.windowTitle(), QStringLiteral("VORTEL Firmware Update"));
  QCOMPARE(main.menuBar()->actions().value(0)->text(), QStringLiteral("Info v2020-03-04"));
  QCOMPARE(p.Program().frmProtocol().windowTitle(), QStringLiteral("Report"));
  QCOMPARE(p.Program().frmMessage().windowTitle(), QStringLiteral("Information"));
  QCOMPARE(p.Program().frmInfo().windowTitle(), QStringLiteral("Overview"));
  QVERIFY(!p.Program().frmMessage().isVisible());
  QVERIFY(!p.Program().frmInfo().isVisible());

  // The first port is chosen; the list keeps the order it came in.
  QCOMPARE(p.PortBox().currentText(), QStringLiteral("/dev/ttyUSB1"));
  QCOMPARE(p.PortBox().count(), 2);
  QCOMPARE(p.PortBox().itemText(1), QStringLiteral("/dev/ttyUSB0"));

  // Idle: "Close" where "Cancel" would be.
  QVERIFY(p.Idle());
  QVERIFY(p.Button("btnClose").isVisible());
  QVERIFY(!p.Button("btnCancel").isVisible());
  QCOMPARE(p.Button("btnCancel").geometry(), p.Button("btnClose").geometry());

  // A fixed window: the menu, the panel and the status bar, nothing more.
  QCOMPARE(main.minimumSize(), main.maximumSize());
  QCOMPARE(main.height(), main.menuBar()->height() + main.centralWidget()->height() + main.statusBar()->height());
  QVERIFY(!(main.windowFlags() & Qt::WindowMaximizeButtonHint));

  // Keyboard order: port box, "Update", "Cancel", "Close", "File", "Read info only".
  QStringList order;
  QWidget* w = &p.PortBox();
  for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
    while (w->parentWidget() != main.centralWidget() || !(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
    order << w->objectName();
  }
  QCOMPARE(order, (QStringList{"cbxPort", "btnProg", "btnCancel", "btnClose", "btnFile", "chkReadInfoOnly"}));
}

// Under the main window, as wide as it; back there after every move of the
// main window, even when the user has moved it away.
void TestStartup::reportWindowStaysUnderTheMainWindow() {
  TProgramUnderTest p(true);
  TfrmMain& main = p.Main();
  TfrmProtocol& report = p.Program().frmProtocol();
  const auto under = [&] { return QPoint(main.x(), main.y() + main.frameGeometry().height()); };
  if (!ScreenHoldsTheMainWindow(p.Main())) QSKIP("the screen is smaller than the main window and a window beside it");

  QVERIFY(report.isVisible());
  QCOMPARE(report.pos(), under());
  QCOMPARE(report.frameGeometry().width(), main.frameGeometry().width());

  main.move(main.pos() + QPoint(37, -21));
  QTRY_COMPARE(report.pos(), under());

  report.move(5, 5);
  QTRY_COMPARE(report.pos(), QPoint(5, 5));
  main.move(main.pos() + QPoint(-12, 40));
  QTRY_COMPARE(report.pos(), under());
  QCOMPARE(report.frameGeometry().width(), main.frameGeometry().width());
}

// The message window lies over the lower part of the main window, 10 pixels
// inside its sides and above its bottom, wherever it has been moved, and
// shows each line of the text on a line of its own.
void TestStartup::messageWindowOverTheLowerPart() {
  TProgramUnderTest p(false);
  TfrmMain& main = p.Main();
  main.move(main.pos() + QPoint(-50, 30));
  QTRY_VERIFY(main.frameGeometry().topLeft() != QPoint());

  QRect shownAt;
  p.Dialogs().onModal = [&](QDialog& window) { shownAt = window.frameGeometry(); };
  main.ShowInfoMessage(QStringLiteral("first line\r\nsecond line"));

  const QRect m = main.frameGeometry();
  QCOMPARE(p.Dialogs().Logged("message: "), QStringList{"first line\nsecond line"});
  if (!ScreenHoldsTheMainWindow(p.Main())) QSKIP("the screen is smaller than the main window and a window beside it");

  QCOMPARE(shownAt.left(), m.left() + 10);
  QCOMPARE(shownAt.width(), m.width() - 20);
  QCOMPARE(shownAt.bottom(), m.bottom() - 10);
  QVERIFY2(shownAt.top() > m.top(), "the message window covers only the lower part");
}

// Closed through the window manager (Alt+F4, its close button), the report
// window stays: it has no close button and nothing would bring it back.
void TestStartup::reportWindowRefusesToClose() {
  TProgramUnderTest p(true);
  TfrmProtocol& report = p.Program().frmProtocol();
  QVERIFY(report.isVisible());
  QVERIFY(!report.close());
  QVERIFY(report.isVisible());
}

// A fixed size, every time it is placed: a window manager then treats the
// message window as a fixed dialog and offers no maximise.
void TestStartup::messageWindowHasAFixedSize() {
  TProgramUnderTest p(false);
  QList<QSize> minimum;
  QList<QSize> maximum;
  p.Dialogs().onModal = [&](QDialog& window) {
    minimum << window.minimumSize();
    maximum << window.maximumSize();
  };
  p.Main().ShowInfoMessage(QStringLiteral("first"));
  p.Main().resize(p.Main().size());
  p.Main().ShowInfoMessage(QStringLiteral("second"));
  QCOMPARE(minimum.size(), 2);
  QCOMPARE(minimum, maximum);
}

// The check box and its whole text fit in the box's rectangle, at whatever
// font the platform gives.
void TestStartup::readInfoOnlyHasRoomForItsText() {
  TProgramUnderTest p(true);
  const QCheckBox& box = p.Control<QCheckBox>("chkReadInfoOnly");
  QVERIFY(box.isVisible());
  QVERIFY2(box.height() >= box.sizeHint().height(), qPrintable(QString::number(box.height())));
  QVERIFY(box.width() >= box.sizeHint().width());
  QVERIFY(box.geometry().bottom() < box.parentWidget()->height());
}

// Internal mode comes from the user's settings ("Tervolin"/"Kvo", value
// "intern"), read in Qt's test mode so that no real settings are touched.
void TestStartup::internalModeFromTheUserSettings() {
  // Windows keeps these settings in the registry (uOptions_win32.cpp).
  if (InternalModeSettingsFile().empty()) QSKIP("the settings are no file on this system");
  QSettings settings(QStringLiteral("Tervolin"), QStringLiteral("Kvo"));
  QVERIFY2(settings.fileName().startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
           qPrintable(settings.fileName()));
  settings.setValue(QStringLiteral("intern"), ServiceCode());
  settings.sync();

  TFakeDialogs dialogs;
  {
    TProgram program(dialogs, SystemStartParams({"vortel-fwupdate", "f:+"}));
    QCOMPARE(AppMode, cAPP_MODE_FILE);
  }
  settings.remove(QStringLiteral("intern"));
  settings.sync();
  ResetProgramState();
  {
    TProgram program(dialogs, SystemStartParams({"vortel-fwupdate", "f:+"}));
    QCOMPARE(AppMode, cAPP_MODE_NORMAL);
  }
}

void TestStartup::infoRequest_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("startsWith");  // empty: the program starts

  const QString version = QStringLiteral("vortel-fwupdate " VORTEL_VERSION "\n");
  const QString help = QStringLiteral("Usage: vortel-fwupdate ");
  QTest::newRow("none") << QStringList{} << QString();
  QTest::newRow("options only") << QStringList{"cc:-", "mf:+", "f:+"} << QString();
  QTest::newRow("--version after an option") << QStringList{"mf:+", "--version"} << version;
  QTest::newRow("-v") << QStringList{"-v"} << version;
  QTest::newRow("--help") << QStringList{"--help"} << help;
  QTest::newRow("-h before --version") << QStringList{"-h", "--version"} << help;
  QTest::newRow("near misses") << QStringList{"--versions", "-help", "help", "--HELP"} << QString();
}

void TestStartup::infoRequest() {
  QFETCH(QStringList, args);
  QFETCH(QString, startsWith);
  std::vector<std::string> programArgs{"vortel-fwupdate"};
  for (const QString& arg : args) programArgs.push_back(arg.toStdString());
  const std::optional<std::string> text = InfoRequest(programArgs);
  if (startsWith.isEmpty()) {
    QVERIFY(!text.has_value());
  } else {
    QVERIFY(text.has_value());
    QVERIFY2(QString::fromStdString(*text).startsWith(startsWith), text->c_str());
  }
}

// The icon comes from the program's resources, which a static library can
// lose on the way into the program.
void TestStartup::programIconInEverySize() {
  const QList<QSize> sizes = ProgramIcon().availableSizes();
  for (const int iSize : {16, 32, 48, 64, 128, 256})
    QVERIFY2(sizes.contains(QSize(iSize, iSize)), qPrintable(QString::number(iSize)));
}

// A FIFO in place of the settings file would keep the start waiting for a
// writer for ever; the program starts at once, in normal mode, without
// having opened it.
void TestStartup::settingsThatAreNoFileMeanNormalMode() {
  if (!TFifoWatch::Supported()) QSKIP("no FIFOs, and the settings are no file");
  const std::filesystem::path file = InternalModeSettingsFile();
  QVERIFY2(QString::fromStdString(file.string())
               .startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
           file.string().c_str());
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::remove(file);
  const TFifoWatch fifo(file);
  QVERIFY(fifo.Created());

  TFakeDialogs dialogs;
  TProgram program(dialogs, SystemStartParams({"vortel-fwupdate", "f:+"}));
  QCOMPARE(AppMode, cAPP_MODE_NORMAL);
  QVERIFY2(!fifo.ReaderSeen(), "the FIFO was opened");
}

}  // namespace vortel::test

QTEST_MAIN(vortel::test::TestStartup)
#include "test_startup.moc"
