// The report window as a technician reads it while it fills: the view
// follows the newest line only while it is at the end, never turns sideways
// by itself, and the whole report can be copied or saved. And the status
// bar's text, cut with an ellipsis where the bar is too short.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "ui/uProtocol.h"
#include "ui/uStatusText.h"
#include "ui_support.h"

namespace vortel::test {

namespace {

constexpr int cMANY_LINES = 200;

}  // namespace

class TestReport : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() { ResetProgramState(); }

  void viewFollowsTheEndOnlyThere();
  void longLinesKeepTheStampsInView();
  void copiedWhole();
  void savedToAFile();
  void statusCutWithAnEllipsis();
};

void TestReport::viewFollowsTheEndOnlyThere() {
  TProgramUnderTest p(true);
  TfrmProtocol& report = p.Program().frmProtocol();
  QTRY_VERIFY(report.isVisible());
  QScrollBar& vertical = *report.findChild<QPlainTextEdit*>("Memo1")->verticalScrollBar();
  for (int i = 0; i < cMANY_LINES; ++i) report.Add(QStringLiteral("line %1").arg(i));
  QVERIFY(vertical.maximum() > 0);
  QCOMPARE(vertical.value(), vertical.maximum());

  // Scrolled back to an earlier failure: new lines leave the view there.
  vertical.setValue(vertical.maximum() / 3);
  const int iRead = vertical.value();
  report.Add(QStringLiteral("while reading"));
  QCOMPARE(vertical.value(), iRead);

  // At the end again: the view follows once more.
  vertical.setValue(vertical.maximum());
  report.Add(QStringLiteral("newest"));
  QCOMPARE(vertical.value(), vertical.maximum());
  QCOMPARE(p.LastReport(), QStringLiteral("newest"));
}

void TestReport::longLinesKeepTheStampsInView() {
  TProgramUnderTest p(true);
  TfrmProtocol& report = p.Program().frmProtocol();
  QTRY_VERIFY(report.isVisible());
  QScrollBar& sideways = *report.findChild<QPlainTextEdit*>("Memo1")->horizontalScrollBar();
  report.Add(QStringLiteral("Start"));
  report.Add(QStringLiteral("A reason that is much wider than the window ").repeated(8));
  QVERIFY(sideways.maximum() > 0);
  QCOMPARE(sideways.value(), 0);
  report.Add(QStringLiteral("next"));
  QCOMPARE(sideways.value(), 0);
  // Turned by the user, it stays.
  sideways.setValue(sideways.maximum() / 2);
  report.Add(QStringLiteral("after that"));
  QCOMPARE(sideways.value(), sideways.maximum() / 2);
}

void TestReport::copiedWhole() {
  TProgramUnderTest p(true);
  TfrmProtocol& report = p.Program().frmProtocol();
  for (int i = 0; i < cMANY_LINES; ++i) report.Add(QStringLiteral("line %1").arg(i));
  report.CopyReport();
  const QStringList copied = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  QCOMPARE(copied, report.Lines());
  QCOMPARE(copied.size(), cMANY_LINES);
  QVERIFY(copied[0].endsWith(QStringLiteral(" -> line 0")));
}

// Saved where the user says, line by line with the time stamps; a cancelled
// dialog writes nothing, a file that cannot be written is named.
void TestReport::savedToAFile() {
  QTemporaryDir dir;
  TProgramUnderTest p(true);
  TfrmProtocol& report = p.Program().frmProtocol();
  report.Add(QStringLiteral("Start at serial port \"/dev/ttyUSB0\""));
  report.Add(QStringLiteral("Process cancelled!"));

  QVERIFY(!report.SaveReport());
  QCOMPARE(p.Dialogs().log, QStringList{"save"});
  QVERIFY(QDir(dir.path()).isEmpty());

  p.Dialogs().sSaveFile = dir.filePath(QStringLiteral("report.txt"));
  QVERIFY(report.SaveReport());
  QFile file(p.Dialogs().sSaveFile);
  QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
  QCOMPARE(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts), report.Lines());

  p.Dialogs().sSaveFile = dir.filePath(QStringLiteral("no such folder/report.txt"));
  QVERIFY(!report.SaveReport());
  const QStringList errors = p.Dialogs().Logged("error: ");
  QCOMPARE(errors.size(), 1);
  QVERIFY2(errors[0].contains(QDir::toNativeSeparators(p.Dialogs().sSaveFile)), qPrintable(errors[0]));
}

void TestReport::statusCutWithAnEllipsis() {
  TProgramUnderTest p(false);
  auto& status = *p.Main().findChild<TStatusText*>("StatusText1");
  const QString sShort = QStringLiteral("Start at serial port \"/dev/ttyUSB0\"");
  p.Main().SetStatus(sShort);
  QCOMPARE(status.ShownText(), sShort);

  const QString sLong = QStringLiteral(
      "Repeat 3: the logger does not answer. Check the cable, that the logger is "
      "switched on and that \"/dev/ttyUSB0\" is its port.");
  p.Main().SetStatus(sLong);
  const QString shown = status.ShownText();
  QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
  QVERIFY(sLong.startsWith(shown.chopped(1)));
  QVERIFY(status.fontMetrics().horizontalAdvance(shown) <= status.contentsRect().width());
  // The full text stays the status and its hint.
  QCOMPARE(p.Main().StatusText(), sLong);
  QCOMPARE(status.toolTip(), sLong);
}

}  // namespace vortel::test

QTEST_MAIN(vortel::test::TestReport)
#include "test_report.moc"
