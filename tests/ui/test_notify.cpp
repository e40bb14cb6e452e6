// The worker's notifications as the main window shows them, each posted as
// a worker posts it: texts on their channels, progress and title, the beep,
// the running and idle states, and both repeats of a run.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <vector>

#include "firmware/uFWVersions.h"
#include "link/uNotifications.h"
#include "frontend/uRunControl.h"
#include "ui/uMessage.h"
#include "ui/uStatusText.h"
#include "ui/uTexts.h"
#include "ui_support.h"

namespace vortel::test {

namespace {

// "<class> V<major>.<minor>" of an image, and with print and boot loader.
QString ImageName(std::int32_t source) {
  const TBl3FileHeader h = GetFirmwareHeader(source);
  return QStringLiteral("%1 V%2.%3")
      .arg(QtText(DeviceClassText(h.kvo_class, h.kvo_print)))
      .arg(h.kvo_verH)
      .arg(h.kvo_verL, 2, 10, QLatin1Char('0'));
}
QString ImageDescription(std::int32_t source) {
  const TBl3FileHeader h = GetFirmwareHeader(source);
  return QStringLiteral("%1, %2, BL%3.%4")
      .arg(ImageName(source), QtText(PrintText(h.kvo_print)))
      .arg(h.kvo_bl)
      .arg(h.kvo_bl_ver);
}

const QString cREPEAT_TEXT = QStringLiteral("Repeat update because communication error!");
constexpr int cREPEAT_WAIT_MS = 5000;

}  // namespace

class TestNotify : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() { ResetProgramState(); }

  void channels_data();
  void channels();
  void progressAndTitle();
  void unknownKindsChangeNothing();
  void repeatAfterSilence_data();
  void repeatAfterSilence();
  void repeatAtOnceAfterProgrammingError();
  void portReasonUnderTheMessage();
  void repeatsCountedThenAdvised();
  void statusShowsTheRunAgainAfterARetriedLine();
  void cancelOnceTheImageWentOut_data();
  void cancelOnceTheImageWentOut();
};

void TestNotify::channels_data() {
  QTest::addColumn<uint>("kind");
  QTest::addColumn<int>("payload");
  QTest::addColumn<int>("selected");  // the firmware the worker has chosen
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("channels");  // r report, s status, m message window
  QTest::addColumn<bool>("bEnds");        // idle again, with a beep unless completed

  QTest::newRow("0 completed") << 0u << 0 << 2 << QStringLiteral("Update %1 succesfully completed.").arg(ImageName(2))
                               << "rsm" << true;
  QTest::newRow("11 line") << 11u << 5 << 1 << "Aborted because programming error at line 5 !"
                           << "rs" << false;
  QTest::newRow("12 two blanks") << 12u << 7 << 1 << "Aborted because conversion error at line  7 !"
                                 << "r" << false;
  QTest::newRow("14 TX 205") << 14u << 0x205 << 1 << "Wrong answer from SD controller [TX 205] !"
                             << "r" << false;
  QTest::newRow("14 TX 00A") << 14u << 10 << 1 << "Wrong answer from SD controller [TX 00A] !"
                             << "r" << false;
  QTest::newRow("15 RX 3FF") << 15u << 0x3FF << 1 << "Wrong answer from SD controller [RX 3FF] !"
                             << "r" << false;
  QTest::newRow("20 class") << 20u << 26113 << 1
                            << QStringLiteral("Class 26113 [%1]").arg(QtText(DeviceClassText(26113, cCODE_UNKNOWN)))
                            << "r" << false;
  QTest::newRow("21 version without zero") << 21u << 0x0208 << 1 << "Version 2.8"
                                           << "r" << false;
  QTest::newRow("26 image to send") << 26u << 0 << 1 << QStringLiteral("Update ") + ImageDescription(1) << "rs"
                                    << false;
  QTest::newRow("27 image compared") << 27u << 2 << 1 << QStringLiteral("Check ") + ImageDescription(2) << "r"
                                     << false;
  // The port the box shows now, not the one the worker was given.
  QTest::newRow("10/10 port of the box")
      << 10u << 10 << 1 << "Aborted because serial port \"/dev/ttyUSB9\" is not ready!"
      << "rsm" << true;
  QTest::newRow("10/20 cancelled") << 10u << 20 << 1 << "Process cancelled!"
                                   << "rsm" << true;
  QTest::newRow("10/43 message only") << 10u << 43 << 1 << "Aborted because conversion error!"
                                      << "m" << true;
  // The message and the report say which image an update would send.
  QTest::newRow("10/70 info only") << 10u << 70 << 1
                                   << "Only read update info!\nAn update would send " + ImageDescription(1) + "."
                                   << "rsm" << true;
  QTest::newRow("10/0 fatal") << 10u << 0 << 1 << "Fatal Exception has occurred!"
                              << "rsm" << true;
  QTest::newRow("10/99 fatal") << 10u << 99 << 1 << "Fatal Exception has occurred!"
                               << "rsm" << true;
}

void TestNotify::channels() {
  QFETCH(uint, kind);
  QFETCH(int, payload);
  QFETCH(int, selected);
  QFETCH(QString, text);
  QFETCH(QString, channels);
  QFETCH(bool, bEnds);

  TProgramUnderTest p(true);
  p.Button("btnProg").click();
  SelectedFirmware = selected;
  p.PortBox().setEditText(QStringLiteral("/dev/ttyUSB9"));
  const QString before = QStringLiteral("status before");
  p.Main().SetStatus(before);
  const QStringList report = p.Report();
  bool bIdleAtMessage = false;
  p.Dialogs().onModal = [&](QDialog&) { bIdleAtMessage = p.Idle(); };

  TWorkers::Post(kind, payload);
  const bool bReport = channels.contains('r');
  const bool bStatus = channels.contains('s');
  const bool bMessage = channels.contains('m');
  QTRY_VERIFY((bReport && p.Report() != report) || (bStatus && p.Main().StatusText() != before) ||
              (bMessage && !p.Dialogs().Logged("message: ").isEmpty()));

  // A second line is the window's own note: under the text in the message
  // and the report, not in the status.
  const QStringList lines = text.split('\n');
  QCOMPARE(p.Report(), bReport ? report + lines : report);
  QCOMPARE(p.Main().StatusText(), bStatus ? lines[0] : before);
  QCOMPARE(p.Dialogs().Logged("message: "), bMessage ? QStringList{text} : QStringList{});
  QCOMPARE(p.Idle(), bEnds);
  QCOMPARE(p.Main().Running(), !bEnds);
  // A failure beeps, before its message; the message comes when the window
  // is idle again.
  const bool bBeep = bEnds && kind != cMSG_DONE;
  QCOMPARE(p.Dialogs().log.contains("beep"), bBeep);
  if (bBeep && bMessage) QVERIFY(p.Dialogs().log.indexOf("beep") < p.Dialogs().log.indexOf("message: " + text));
  if (bMessage) QVERIFY(bIdleAtMessage);
  if (bEnds) QCOMPARE(p.Main().windowTitle(), QStringLiteral("VORTEL Firmware Update"));
}

// The bar follows the worker's percentages and the title shows them; the
// completion fills the bar and gives the title back. A new start empties
// the bar and leaves the title alone.
void TestNotify::progressAndTitle() {
  TProgramUnderTest p(true);
  auto& bar = p.Control<QProgressBar>("ProgressBar1");
  p.Button("btnProg").click();
  QCOMPARE(bar.value(), 0);
  QCOMPARE(p.Main().windowTitle(), QStringLiteral("VORTEL Firmware Update"));

  TWorkers::Post(cMSG_PROGRESS, 42);
  QTRY_COMPARE(bar.value(), 42);
  QCOMPARE(p.Main().windowTitle(), QStringLiteral("42%"));
  QCOMPARE(p.LastReport(), QStringLiteral("Progress 42%"));
  QCOMPARE(p.Main().StatusText(), QStringLiteral("Start at serial port \"/dev/ttyUSB0\""));
  TWorkers::Post(cMSG_PROGRESS, 7);
  QTRY_COMPARE(p.Main().windowTitle(), QStringLiteral("7%"));

  SelectedFirmware = cFW_V1_04;
  TWorkers::Post(cMSG_DONE, 0);
  QTRY_VERIFY(p.Idle());
  QCOMPARE(bar.value(), 100);
  QCOMPARE(p.Main().windowTitle(), QStringLiteral("VORTEL Firmware Update"));

  p.Button("btnProg").click();
  QCOMPARE(bar.value(), 0);
  QCOMPARE(p.Main().windowTitle(), QStringLiteral("VORTEL Firmware Update"));
}

void TestNotify::unknownKindsChangeNothing() {
  TProgramUnderTest p(true);
  p.Button("btnProg").click();
  const QString status = p.Main().StatusText();
  const QStringList report = p.Report();
  TWorkers::Post(2, 1);
  TWorkers::Post(99, 0);
  TWorkers::Post(cMSG_CLASS, 26113);  // handled after the two above
  QTRY_COMPARE(p.Report().size(), report.size() + 1);
  QVERIFY(p.LastReport().startsWith(QStringLiteral("Class 26113")));
  QCOMPARE(p.Main().StatusText(), status);
  QVERIFY(p.Dialogs().log.isEmpty());
  QVERIFY(p.Main().Running());
}

void TestNotify::repeatAfterSilence_data() {
  QTest::addColumn<QString>("cancel");
  QTest::newRow("no cancel") << QString();
  QTest::newRow("cancel before the notification is handled") << QStringLiteral("before");
  QTest::newRow("cancel during the wait") << QStringLiteral("during");
}

// The logger stopped answering: the window stays running through the wait
// (no idle state, no beep), then the same command starts again with the
// report kept. A Cancel pressed before or during the wait carries over, so
// the new run ends at its first frame.
void TestNotify::repeatAfterSilence() {
  QFETCH(QString, cancel);
  TSimPortName logger;
  TProgramUnderTest p(true, {}, {logger.Name()});
  p.Button("btnProg").click();
  QSignalSpy running(&p.Main().RunControl(), &TRunControl::runningChanged);
  TWorkers::SetKind(TWorkerKind::Quick);

  QElapsedTimer waited;
  waited.start();
  TWorkers::Post(cMSG_REPEAT, 5);
  if (cancel == "before") p.Button("btnCancel").click();
  QTRY_COMPARE(p.Main().StatusText(), cREPEAT_TEXT);
  QCOMPARE(p.Report().mid(p.Report().size() - 2),
           (QStringList{cREPEAT_TEXT, QStringLiteral("Repeat 1: the logger did not answer.")}));
  QCOMPARE(TWorkers::Starts().size(), std::size_t{1});
  QVERIFY(p.Main().Running());
  QVERIFY(p.Button("btnCancel").isVisible());
  if (cancel == "during") p.Button("btnCancel").click();

  QTRY_COMPARE_WITH_TIMEOUT(TWorkers::Starts().size(), std::size_t{2}, cREPEAT_WAIT_MS);
  QVERIFY2(waited.elapsed() >= 1400, qPrintable(QString::number(waited.elapsed())));
  QCOMPARE(TWorkers::LastStart().cmd, 5);
  QCOMPARE(TWorkers::LastStart().sPort, logger.Name());

  const QString end = cancel.isEmpty() ? QStringLiteral("Update %1 succesfully completed.").arg(ImageName(1))
                                       : QStringLiteral("Process cancelled!");
  QTRY_COMPARE_WITH_TIMEOUT(p.LastReport(), end, 30000);
  QCOMPARE(p.Dialogs().Logged("message: "), QStringList{end});
  QCOMPARE(p.Dialogs().log.count("beep"), cancel.isEmpty() ? 0 : 1);
  // Idle only once, at the very end.
  QCOMPARE(running.size(), 1);
  QCOMPARE(running[0][0].toBool(), false);
  const QStringList report = p.Report();
  QCOMPARE(report.count(QStringLiteral("Start at serial port \"%1\"").arg(QString::fromStdString(logger.Name()))), 2);
  QCOMPARE(report.count(cREPEAT_TEXT), 1);
}

// A programming failure ends the run (idle, beep, no message window) and a
// new run starts at once with command 0 and the cancel flag cleared.
void TestNotify::repeatAtOnceAfterProgrammingError() {
  TProgramUnderTest p(true);
  p.Button("btnProg").click();
  p.Button("btnCancel").click();
  QSignalSpy running(&p.Main().RunControl(), &TRunControl::runningChanged);

  TWorkers::Post(cMSG_RESULT, cEX_PROGRAMMING);
  QTRY_COMPARE(TWorkers::Starts().size(), std::size_t{2});
  QCOMPARE(TWorkers::LastStart().cmd, 0);
  QVERIFY(!CancelRequested);
  QVERIFY(p.Main().Running());
  QCOMPARE(running.size(), 2);
  QCOMPARE(running[0][0].toBool(), false);
  QCOMPARE(running[1][0].toBool(), true);
  QCOMPARE(p.Dialogs().log, QStringList{"beep"});
  QCOMPARE(p.Report(), (QStringList{"Start at serial port \"/dev/ttyUSB0\"", "Repeat because programming error!",
                                    "Start at serial port \"/dev/ttyUSB0\""}));
}

// A port held elsewhere: the worker's reason becomes the message window's
// second line; the first line, the report and the status bar read as ever.
// However long the reason, the window shows all of it, over the lower part
// of the main window.
void TestNotify::portReasonUnderTheMessage() {
  TSimPortName logger;
  const TPortHandle hHolder = OpenComPort(logger.Name(), cLINK_BAUD);
  QVERIFY(hHolder != cINVALID_PORT_HANDLE);
  TProgramUnderTest p(true, {}, {logger.Name()});
  struct TShown {
    QRect frame;
    QRect main;             // the main window's frame as the message was shown
    int iHeight = 0;        // inside the frame
    int iHiddenLines = -1;  // the memo's scroll range: lines it cannot show
  };
  const int iDesignHeight = p.Program().frmMessage().height();
  std::vector<TShown> shown;
  p.Dialogs().onModal = [&](QDialog& window) {
    const auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    shown.push_back({window.frameGeometry(), p.Main().frameGeometry(), window.height(),
                     memo ? memo->verticalScrollBar()->maximum() : -1});
  };
  TWorkers::SetKind(TWorkerKind::Quick);
  p.Button("btnProg").click();
  QTRY_VERIFY(p.Idle());
  CloseComPort(hHolder);

  const QString first = QStringLiteral("Aborted because serial port \"%1\" is not ready!")
                            .arg(QString::fromStdString(logger.Name()));
  const QString reason = QStringLiteral("The port is in use by another program. Close that program first.");
  QCOMPARE(p.Dialogs().Logged("message: "), QStringList{first + "\n" + reason});
  QCOMPARE(p.LastReport(), first);
  QCOMPARE(p.Main().StatusText(), first);
  QCOMPARE(p.Dialogs().log.count("beep"), 1);

  // The longest reason, then a one-line message again.
  TWorkers::SetKind(TWorkerKind::Scripted);
  p.Button("btnProg").click();
  TWorkers::Post(cMSG_PORT_FAILURE, PackPortError({TPortFailure::AccessDenied, EACCES}));
  TWorkers::Post(cMSG_RESULT, cEX_PORT_NOT_READY);
  QTRY_VERIFY(p.Idle());
  p.Button("btnProg").click();
  TWorkers::Post(cMSG_RESULT, cEX_CANCELLED);
  QTRY_VERIFY(p.Idle());

  QCOMPARE(p.Dialogs().Logged("message: ").size(), 3);
  QVERIFY(p.Dialogs().Logged("message: ")[1].contains(QStringLiteral("sudo usermod -aG dialout $USER")));
  QCOMPARE(shown.size(), std::size_t{3});
  // Against the main window as it was at each message: with some fonts its
  // height settles only after the first run.
  for (const TShown& s : shown) {
    QCOMPARE(s.iHiddenLines, 0);
    QCOMPARE(s.frame.bottom(), s.main.bottom() - 10);
    QCOMPARE(s.frame.width(), s.main.width() - 20);
    QVERIFY(s.frame.top() > s.main.top());
  }
  QVERIFY2(shown[1].iHeight > shown[0].iHeight, "the longer reason made the window taller");
  QCOMPARE(shown[2].iHeight, iDesignHeight);
}

// A logger that does not answer: every repeat is counted in the report with
// the attempts that failed; from the third on, the status says what to
// check and that "Cancel" stops it, through the repeated runs too. Title
// and bar go back to 0 together. Once the logger answers, counting starts
// again.
void TestNotify::repeatsCountedThenAdvised() {
  TProgramUnderTest p(false);
  auto& bar = p.Control<QProgressBar>("ProgressBar1");
  p.Main().RunControl().SetRepeatPause(std::chrono::milliseconds(1));
  p.Button("btnProg").click();
  TWorkers::Post(cMSG_PROGRESS, 33);
  QTRY_COMPARE(p.Main().windowTitle(), QStringLiteral("33%"));
  const QString start = QStringLiteral("Start at serial port \"/dev/ttyUSB0\"");
  const QString advice = QStringLiteral(
      "Repeat 3: the logger does not answer. Check the cable, that the logger is switched on and that "
      "\"/dev/ttyUSB0\" is its port. \"Cancel\" stops the repeats.");

  for (std::size_t n = 1; n <= 3; ++n) {
    TWorkers::Post(cMSG_ATTEMPT_FAILED, 1);
    TWorkers::Post(cMSG_ATTEMPT_FAILED, 2);
    TWorkers::Post(cMSG_REPEAT, 0);
    QTRY_COMPARE(TWorkers::Starts().size(), n + 1);
    QCOMPARE(bar.value(), 0);
    QCOMPARE(p.Main().windowTitle(), QStringLiteral("0%"));
    QCOMPARE(p.Main().StatusText(),
             n < 3 ? start : QStringLiteral("Repeat 3: no answer. Check cable, power, port; Cancel stops."));
    // Short enough for the status bar as it is laid out.
    QCOMPARE(p.Main().findChild<TStatusText*>("StatusText1")->ShownText(), p.Main().StatusText());
  }
  QCOMPARE(p.Report(), (QStringList{start, "Progress 33%", "Attempt 1 of a frame failed: no valid answer.",
                                    "Attempt 2 of a frame failed: no valid answer.", cREPEAT_TEXT,
                                    "Repeat 1: the logger did not answer.", start,
                                    "Attempt 1 of a frame failed: no valid answer.",
                                    "Attempt 2 of a frame failed: no valid answer.", cREPEAT_TEXT,
                                    "Repeat 2: the logger did not answer.", start,
                                    "Attempt 1 of a frame failed: no valid answer.",
                                    "Attempt 2 of a frame failed: no valid answer.", cREPEAT_TEXT, advice, start}));

  TWorkers::Post(cMSG_CLASS, 26113);
  TWorkers::Post(cMSG_REPEAT, 0);
  QTRY_COMPARE(TWorkers::Starts().size(), std::size_t{5});
  QVERIFY(p.Report().contains(QStringLiteral("Repeat 1: the logger did not answer.")));
  QCOMPARE(p.Report().count(QStringLiteral("Repeat 1: the logger did not answer.")), 2);
  QCOMPARE(p.Main().StatusText(), start);

  p.Button("btnCancel").click();
  TWorkers::Post(cMSG_RESULT, cEX_CANCELLED);
  QTRY_VERIFY(p.Idle());
  QCOMPARE(p.Main().windowTitle(), QStringLiteral("VORTEL Firmware Update"));
}

// A line whose read-back differed is tried again: its text stands in the
// status until the run goes on, then the run's own status comes back.
void TestNotify::statusShowsTheRunAgainAfterARetriedLine() {
  TProgramUnderTest p(false);
  p.Button("btnProg").click();
  SelectedFirmware = cFW_V2_08;
  const QString image = QStringLiteral("Update ") + ImageDescription(cFW_V2_08);
  TWorkers::Post(cMSG_UPDATE_IMAGE, 0);
  QTRY_COMPARE(p.Main().StatusText(), image);
  TWorkers::Post(cMSG_LINE_ERROR, 1);
  QTRY_COMPARE(p.Main().StatusText(), QStringLiteral("Aborted because programming error at line 1 !"));
  TWorkers::Post(cMSG_LINE_ERROR, 1);
  TWorkers::Post(cMSG_PROGRESS, 1);
  QTRY_COMPARE(p.Main().StatusText(), image);
  QCOMPARE(p.Report().count(QStringLiteral("Aborted because programming error at line 1 !")), 2);
  TWorkers::Post(cMSG_DONE, 0);
  QTRY_VERIFY(p.Idle());
}

void TestNotify::cancelOnceTheImageWentOut_data() {
  QTest::addColumn<bool>("bImageWentOut");
  QTest::addColumn<bool>("bRepeated");  // the logger fell silent and the run was repeated
  QTest::newRow("while the logger is identified") << false << false;
  QTest::newRow("while the image is written") << true << false;
  QTest::newRow("in a repeat of a run that wrote") << true << true;
  QTest::newRow("in a repeat of a run that did not") << false << true;
}

// Cancelled once the image began to go out, the controller is left half
// programmed: the message and the report say that it needs another update.
void TestNotify::cancelOnceTheImageWentOut() {
  QFETCH(bool, bImageWentOut);
  QFETCH(bool, bRepeated);
  TProgramUnderTest p(true);
  p.Main().RunControl().SetRepeatPause(std::chrono::milliseconds(1));
  p.Button("btnProg").click();
  SelectedFirmware = cFW_V2_08;
  if (bImageWentOut) {
    TWorkers::Post(cMSG_UPDATE_IMAGE, 0);
    TWorkers::Post(cMSG_PROGRESS, 33);
  }
  if (bRepeated) {
    TWorkers::Post(cMSG_REPEAT, 0);
    QTRY_COMPARE(TWorkers::Starts().size(), std::size_t{2});
  }
  p.Button("btnCancel").click();
  TWorkers::Post(cMSG_RESULT, cEX_CANCELLED);
  QTRY_VERIFY(p.Idle());
  const QString note = QStringLiteral("The SD controller is not fully programmed: it needs another update.");
  const QString cancelled = QStringLiteral("Process cancelled!");
  QCOMPARE(p.Dialogs().Logged("message: "), QStringList{bImageWentOut ? cancelled + "\n" + note : cancelled});
  QCOMPARE(p.Main().StatusText(), cancelled);
  QCOMPARE(p.LastReport(), bImageWentOut ? note : cancelled);

  // The next run starts afresh.
  p.Button("btnProg").click();
  TWorkers::Post(cMSG_RESULT, cEX_CANCELLED);
  QTRY_VERIFY(p.Idle());
  QCOMPARE(p.Dialogs().Logged("message: ").back(), cancelled);
}

}  // namespace vortel::test

QTEST_MAIN(vortel::test::TestNotify)
#include "test_notify.moc"
