// The main window's commands: "Update", "File", "Cancel", "Close" and the
// close request, with the running and idle states they lead to.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QStandardPaths>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstdint>
#include <fstream>

#include "firmware/uFWVersions.h"
#include "firmware/uFlash.h"
#include "link/uNotifications.h"
#include "ui/uProtocol.h"
#include "frontend/uQuestions.h"
#include "update/uSDCommThread.h"
#include "ui/uTexts.h"
#include "ui_support.h"

namespace vortel::test {

namespace {

// One data record of 64 bytes, as the controller takes them.
const std::string cDATA_RECORD = DataRecordLine(0x1000, std::array<std::uint8_t, cHEX_MAX_DATA>{});

// A firmware file with this header text and these records.
QString WriteFirmwareFile(const QTemporaryDir& dir, const char* pName, const std::string& sHeader,
                          const std::string& sRecords = cDATA_RECORD + "\r\n:00000001FF\r\n") {
  const QString path = dir.filePath(QString::fromLatin1(pName));
  // Binary: the lines end as given, CR LF, on Windows too.
  std::ofstream(path.toStdString(), std::ios::binary) << sHeader << sRecords;
  return path;
}

const std::string cGOOD_HEADER =
    "bootloader=2\r\nbootloader version=0\r\nclass=26122\r\nversionH=9\r\nversionL=1\r\n"
    "platform=3\r\nprint=3\r\ndate=01.02.2026 10:00:00\r\n";

}  // namespace

class TestCommands : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() { ResetProgramState(); }

  void updateRunsAndTheNotificationEndsIt();
  void cancelChangesNothingVisible();
  void typedPortNameIsUsed();
  void fileLoadsAndStarts();
  void fileThatCannotBeUsedStartsNothing_data();
  void fileThatCannotBeUsedStartsNothing();
  void closeAsksOnlyDuringARun();
  void focusAfterARun_data();
  void focusAfterARun();
  void noQuestionWithoutAPort();
  void closingEndsTheProgram_data();
  void closingEndsTheProgram();
};

// Running from "Update" to the worker's final notification: the controls,
// the busy cursor, the worker's port, the report started afresh; normal mode
// keeps the report window hidden but fills it.
void TestCommands::updateRunsAndTheNotificationEndsIt() {
  TProgramUnderTest p(false, {}, {"/dev/ttyUSB0"});
  p.Program().frmProtocol().Add(QStringLiteral("line of an earlier run"));
  p.Control<QCheckBox>("chkReadInfoOnly").setChecked(true);  // hidden in normal mode: no effect

  p.Button("btnProg").click();
  QCOMPARE(p.Dialogs().Logged("question: "), QStringList{QtText(cQUESTION_SAVE_MEASUREMENTS)});
  QCOMPARE(TWorkers::Starts().size(), std::size_t{1});
  QCOMPARE(TWorkers::LastStart().sPort, std::string("/dev/ttyUSB0"));
  QCOMPARE(TWorkers::LastStart().cmd, 0);
  QCOMPARE(p.Report(), QStringList{"Start at serial port \"/dev/ttyUSB0\""});
  QCOMPARE(p.Main().StatusText(), QStringLiteral("Start at serial port \"/dev/ttyUSB0\""));
  QVERIFY(!p.Program().frmProtocol().isVisible());

  QVERIFY(p.Main().Running());
  QVERIFY(!p.Button("btnProg").isEnabled());
  QVERIFY(!p.Button("btnClose").isVisible());
  QVERIFY(p.Button("btnCancel").isVisible());
  QVERIFY(!p.PortBox().isEnabled());
  QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);

  TWorkers::Post(cMSG_RESULT, cEX_PORT_ERROR);
  QTRY_VERIFY(p.Idle());
  QVERIFY(p.Button("btnClose").isVisible());
  QVERIFY(!p.Button("btnCancel").isVisible());
  QVERIFY(p.PortBox().isEnabled());
  QVERIFY(!QApplication::overrideCursor());
}

// "Cancel" only raises the flag; the window stays running until the
// worker's final notification.
void TestCommands::cancelChangesNothingVisible() {
  TProgramUnderTest p(true);
  p.Button("btnProg").click();
  QVERIFY(!CancelRequested);
  const QString status = p.Main().StatusText();
  p.Button("btnCancel").click();
  QVERIFY(CancelRequested);
  QVERIFY(p.Main().Running());
  QVERIFY(p.Button("btnCancel").isVisible());
  QCOMPARE(p.Main().StatusText(), status);
  TWorkers::Post(cMSG_RESULT, cEX_CANCELLED);
  QTRY_VERIFY(p.Idle());
  QCOMPARE(p.LastReport(), QStringLiteral("Process cancelled!"));
}

// With no port listed the box is empty and "Update" still starts; a name
// typed in is the one used.
void TestCommands::typedPortNameIsUsed() {
  TProgramUnderTest p(true, {}, {});
  QCOMPARE(p.PortBox().currentText(), QString());
  p.Button("btnProg").click();
  QCOMPARE(TWorkers::LastStart().sPort, std::string());
  QCOMPARE(p.LastReport(), QStringLiteral("Start at serial port \"\""));
  TWorkers::Post(cMSG_RESULT, cEX_PORT_NOT_READY);
  QTRY_VERIFY(p.Idle());
  QCOMPARE(p.LastReport(), QStringLiteral("Aborted because serial port \"\" is not ready!"));

  p.PortBox().setEditText(QStringLiteral("/dev/ttyACM7"));
  p.Button("btnProg").click();
  QCOMPARE(TWorkers::LastStart().sPort, std::string("/dev/ttyACM7"));
  QCOMPARE(p.Report(), QStringList{"Start at serial port \"/dev/ttyACM7\""});
}

// "File" asks no question, loads the file as the selected source and starts;
// during the run neither "File" nor "File version" can be used. A cancelled
// file dialog starts nothing and leaves the report as it was.
void TestCommands::fileLoadsAndStarts() {
  QTemporaryDir dir;
  TProgramUnderTest p(true, {"f:+"});
  QAction& fileVersion = *p.Main().findChild<QAction*>("menInfoFile");

  p.Program().frmProtocol().Add(QStringLiteral("kept"));
  p.Button("btnFile").click();
  QCOMPARE(p.Dialogs().openFolders, QStringList{QCoreApplication::applicationDirPath()});
  QVERIFY(TWorkers::Starts().empty());
  QCOMPARE(p.Report(), QStringList{"kept"});

  p.Dialogs().sOpenFile = WriteFirmwareFile(dir, "good.hex", cGOOD_HEADER);
  p.Button("btnFile").click();
  QVERIFY(p.Dialogs().Logged("question: ").isEmpty());
  QCOMPARE(TWorkers::Starts().size(), std::size_t{1});
  QCOMPARE(SelectedFirmware.load(), cFW_FILE);
  QCOMPARE(FileHeader.kvo_verH, std::uint16_t{9});
  QCOMPARE(FileLines.size(), std::size_t{2});
  // The report names the file the image comes from.
  QCOMPARE(p.Report(), (QStringList{"Start at serial port \"/dev/ttyUSB0\"",
                                    QStringLiteral("Firmware file \"%1\": %2")
                                        .arg(QDir::toNativeSeparators(p.Dialogs().sOpenFile),
                                             QtText(DeviceClassText(26122, 3)) +
                                                 QStringLiteral(" V9.01, %1, BL2.0").arg(QtText(PrintText(3))))}));

  QVERIFY(!p.Button("btnFile").isEnabled());
  QVERIFY(!fileVersion.isEnabled());
  TWorkers::Post(cMSG_RESULT, cEX_CANCELLED);
  QTRY_VERIFY(p.Idle());
  QVERIFY(p.Button("btnFile").isEnabled());
  QVERIFY(fileVersion.isEnabled());
}

void TestCommands::fileThatCannotBeUsedStartsNothing_data() {
  QTest::addColumn<QString>("fileName");
  QTest::addColumn<QString>("reason");  // part of the message
  QTest::newRow("missing") << QStringLiteral("missing.hex") << QStringLiteral("\r\nThe file does not exist");
  QTest::newRow("header value") << QStringLiteral("bad-header.hex")
                                << QStringLiteral("\r\n'2x6' is not a valid integer value (line 3, class)");
  QTest::newRow("short record") << QStringLiteral("short-record.hex")
                                << QStringLiteral(
                                       "\r\nLine 9 \":0400000001020304F2\" is a data record of 4 bytes; "
                                       "only data records of 64 bytes can be sent");
  QTest::newRow("boot loader 3") << QStringLiteral("generation-3.hex")
                                 << QStringLiteral(
                                        "\r\nThe image is for boot loader generation 3; only images for "
                                        "generation 2 can be sent (line 1, bootloader)");
  QTest::newRow("no end record") << QStringLiteral("no-end.hex")
                                 << QStringLiteral("is the last line but not the end-of-file record \":00000001FF\"");
  QTest::newRow("no data records") << QStringLiteral("start-only.hex")
                                   << QStringLiteral("\r\nIt holds no data records before the end-of-file record");
  QTest::newRow("lost colon") << QStringLiteral("lost-colon.hex")
                              << QStringLiteral(
                                     "\r\nLine 9 \"4010000000=000000000...\" is not a valid record: it has lost "
                                     "its ':' and holds a '='");
}

// The header cannot be read, or the image could not be sent whole: a
// message naming the file once and the reason, no run, the selection left
// at none.
void TestCommands::fileThatCannotBeUsedStartsNothing() {
  QFETCH(QString, fileName);
  QFETCH(QString, reason);
  QTemporaryDir dir;
  std::string header = cGOOD_HEADER;
  header.replace(header.find("class=26122"), 11, "class=2x6");
  WriteFirmwareFile(dir, "bad-header.hex", header);
  WriteFirmwareFile(dir, "short-record.hex", cGOOD_HEADER, ":0400000001020304F2\r\n:00000001FF\r\n");
  WriteFirmwareFile(dir, "no-end.hex", cGOOD_HEADER, cDATA_RECORD + "\r\n");
  std::string generation3 = cGOOD_HEADER;
  generation3.replace(generation3.find("bootloader=2"), 12, "bootloader=3");
  WriteFirmwareFile(dir, "generation-3.hex", generation3, cDATA_RECORD + "\r\n:00000001FF\r\n");
  WriteFirmwareFile(dir, "start-only.hex", cGOOD_HEADER, ":04000005000001C135\r\n:00000001FF\r\n");
  std::string lostColon = cDATA_RECORD.substr(1);
  lostColon[10] = '=';
  WriteFirmwareFile(dir, "lost-colon.hex", cGOOD_HEADER, lostColon + "\r\n:00000001FF\r\n");

  TProgramUnderTest p(true, {"f:+"});
  p.Dialogs().sOpenFile = dir.filePath(fileName);
  p.Button("btnFile").click();

  const QStringList errors = p.Dialogs().Logged("error: ");
  QCOMPARE(errors.size(), qsizetype{1});
  // The name as the system writes it (backslashes on Windows).
  QVERIFY2(errors[0].contains(QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(dir.filePath(fileName)))),
           qPrintable(errors[0]));
  QCOMPARE(errors[0].count(fileName), qsizetype{1});
  QVERIFY2(errors[0].endsWith(reason), qPrintable(errors[0]));
  QVERIFY(TWorkers::Starts().empty());
  QVERIFY(p.Idle());
  QCOMPARE(SelectedFirmware.load(), cFW_NONE);
  QVERIFY(FileLines.empty());
}

// Closing while idle asks nothing; during a run "No" keeps the run going and
// "Yes" closes the window with the worker still running.
void TestCommands::closeAsksOnlyDuringARun() {
  {
    TProgramUnderTest p(false);
    p.Button("btnClose").click();
    QVERIFY(p.Dialogs().Logged("question: ").isEmpty());
    QVERIFY(!p.Main().isVisible());
  }
  TProgramUnderTest p(true);
  p.Button("btnProg").click();
  p.Dialogs().bAnswer = false;
  p.Main().close();
  QCOMPARE(p.Dialogs().Logged("question: "), QStringList{QtText(cQUESTION_CLOSE_RUNNING)});
  QVERIFY(p.Main().isVisible());
  QVERIFY(p.Main().Running());

  p.Dialogs().bAnswer = true;
  p.Main().close();
  QVERIFY(!p.Main().isVisible());
  QVERIFY(p.Main().Running());
}

void TestCommands::focusAfterARun_data() {
  QTest::addColumn<int>("result");  // -1: completed
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("focus");
  QTest::newRow("completed") << -1 << "/dev/ttyUSB0"
                             << "btnProg";
  QTest::newRow("cancelled") << int{cEX_CANCELLED} << "/dev/ttyUSB0"
                             << "btnProg";
  QTest::newRow("no update") << int{cEX_NO_IMAGE} << "/dev/ttyUSB0"
                             << "btnProg";
  QTest::newRow("port not ready") << int{cEX_PORT_NOT_READY} << "/dev/ttyUSB0"
                                  << "cbxPort";
  QTest::newRow("port error") << int{cEX_PORT_ERROR} << "/dev/ttyUSB0"
                              << "cbxPort";
  QTest::newRow("no port given") << int{cEX_PORT_NOT_READY} << ""
                                 << "cbxPort";
}

// After a run the focus is where the next action is, never on "Close",
// where a reflex Enter would end the program. The run is started and
// cancelled from the keyboard, as a technician without a mouse would.
void TestCommands::focusAfterARun() {
  QFETCH(int, result);
  QFETCH(QString, port);
  QFETCH(QString, focus);
  TProgramUnderTest p(true);
  p.Main().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&p.Main()));
  p.PortBox().setEditText(port);
  p.Button("btnProg").setFocus();
  QTest::keyClick(&p.Button("btnProg"), Qt::Key_Space);
  QVERIFY(p.Main().Running());
  p.Button("btnCancel").setFocus();
  QTest::keyClick(&p.Button("btnCancel"), Qt::Key_Space);
  SelectedFirmware = cFW_V2_08;
  if (result < 0) {
    TWorkers::Post(cMSG_DONE, 0);
  } else {
    TWorkers::Post(cMSG_RESULT, result);
  }
  QTRY_VERIFY(p.Idle());
  QVERIFY(p.Main().focusWidget());
  QCOMPARE(p.Main().focusWidget()->objectName(), focus);
}

// With no port in the box the run fails at once and touches no logger, so
// the question about the measurements is not asked first; with a port it
// is.
void TestCommands::noQuestionWithoutAPort() {
  TProgramUnderTest p(false, {}, {});
  p.Button("btnProg").click();
  QVERIFY(p.Dialogs().Logged("question: ").isEmpty());
  QCOMPARE(TWorkers::LastStart().sPort, std::string());
  TWorkers::Post(cMSG_RESULT, cEX_PORT_NOT_READY);
  QTRY_VERIFY(p.Idle());

  p.PortBox().setEditText(QStringLiteral("/dev/ttyACM0"));
  p.Dialogs().bAnswer = false;
  p.Button("btnProg").click();
  QCOMPARE(p.Dialogs().Logged("question: "), QStringList{QtText(cQUESTION_SAVE_MEASUREMENTS)});
  QCOMPARE(TWorkers::Starts().size(), std::size_t{1});
}

void TestCommands::closingEndsTheProgram_data() {
  QTest::addColumn<bool>("bInternal");
  QTest::addColumn<bool>("bRunning");
  QTest::addColumn<QString>("how");
  QTest::newRow("normal, idle, Close") << false << false << "button";
  QTest::newRow("internal, idle, Close") << true << false << "button";
  QTest::newRow("internal, idle, title bar") << true << false << "title bar";
  QTest::newRow("internal, running, title bar") << true << true << "title bar";
}

// The program's event loop ends with the main window, whatever other window
// of ours is still shown; what a run left behind shows nothing any more.
void TestCommands::closingEndsTheProgram() {
  QFETCH(bool, bInternal);
  QFETCH(bool, bRunning);
  QFETCH(QString, how);
  TProgramUnderTest p(bInternal);
  QCOMPARE(p.Program().frmProtocol().isVisible(), bInternal);
  if (bRunning) p.Button("btnProg").click();
  QTimer::singleShot(0, &p.Main(), [&] {
    if (how == QStringLiteral("button")) {
      p.Button("btnClose").click();
    } else {
      p.Main().close();
    }
  });
  // Should the loop outlive the window, it is ended from outside, and the
  // result tells.
  constexpr int cLOOP_LEFT = 99;
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(cLOOP_LEFT); });
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!p.Main().isVisible());
  QVERIFY(!p.Program().frmProtocol().isVisible());
  if (!bRunning) return;
  // The abandoned run's end reaches no window.
  QVERIFY(p.Main().Running());
  TWorkers::Post(cMSG_RESULT, cEX_CANCELLED);
  QTRY_VERIFY(!p.Main().Running());
  QCOMPARE(p.Dialogs().log, QStringList{"question: " + QtText(cQUESTION_CLOSE_RUNNING)});
  QVERIFY(!QApplication::activeModalWidget());
}

}  // namespace vortel::test

QTEST_MAIN(vortel::test::TestCommands)
#include "test_commands.moc"
