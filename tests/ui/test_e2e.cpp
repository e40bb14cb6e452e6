// The program end to end: the update worker as the program has it, through
// the main window, a pseudo-terminal and the simulator program.
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

#include "firmware/uFWVersions.h"
#include "support/sim_launcher.h"
#include "ui/uTexts.h"
#include "ui_support.h"

namespace vortel::test {

namespace {

constexpr int cUPDATE_MS = 120000;

// The simulator of a logger that takes image 1.04, with its terminal.
class TLogger : public TSimLauncher {
 public:
  TLogger() : TSimLauncher(sim::TDeviceIdentity{}) {}
  QString Port() { return QString::fromStdString(SlavePath()); }
};

bool AnyStartsWith(const QStringList& lines, const QString& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); });
}

}  // namespace

class TestUpdateE2E : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() {
    ResetProgramState();
    TWorkers::Install(TWorkerKind::Real);
  }

  void updateThroughTheMainWindow();
  void closingDuringARunEndsCleanly();
};

// Normal mode: the question, the run with the real waits, progress in the
// title, and the success in report, status and message window.
void TestUpdateE2E::updateThroughTheMainWindow() {
  TLogger logger;
  QVERIFY2(!logger.Port().isEmpty(), "simulator did not start");
  TProgramUnderTest p(false, {}, {});
  p.PortBox().setEditText(logger.Port());
  QStringList titles;
  connect(&p.Main(), &QWidget::windowTitleChanged, this, [&](const QString& title) { titles << title; });

  p.Button("btnProg").click();
  const TBl3FileHeader image = GetFirmwareHeader(cFW_V1_04);
  const QString className = QtText(DeviceClassText(image.kvo_class, image.kvo_print));
  const QString done = QStringLiteral("Update %1 V1.04 succesfully completed.").arg(className);
  QTRY_COMPARE_WITH_TIMEOUT(p.LastReport(), done, cUPDATE_MS);

  QVERIFY(p.Idle());
  QCOMPARE(p.Main().StatusText(), done);
  QCOMPARE(p.Dialogs().Logged("message: "), QStringList{done});
  QCOMPARE(p.Control<QProgressBar>("ProgressBar1").value(), 100);
  QVERIFY2(titles.size() > 2 && titles.front().endsWith('%'), qPrintable(titles.join(' ')));
  QCOMPARE(titles.back(), QStringLiteral("VORTEL Firmware Update"));
  const QStringList report = p.Report();
  QCOMPARE(report.front(), QStringLiteral("Start at serial port \"%1\"").arg(logger.Port()));
  QVERIFY(AnyStartsWith(report, QStringLiteral("Class 26113 [")));
  QVERIFY(AnyStartsWith(report, QStringLiteral("Update %1 V1.04, ").arg(className)));
  QCOMPARE(logger.Stop(), 0);
}

// "Yes" to the question closes the window during a run and the program's
// windows are freed while the worker still runs; it goes on posting into the
// void until the plug is pulled, and ends without harm.
void TestUpdateE2E::closingDuringARunEndsCleanly() {
  TLogger logger;
  QVERIFY2(!logger.Port().isEmpty(), "simulator did not start");
  TProgramUnderTest p(true, {}, {});
  p.PortBox().setEditText(logger.Port());
  p.Button("btnProg").click();
  QTRY_VERIFY_WITH_TIMEOUT(AnyStartsWith(p.Report(), QStringLiteral("Class 26113")), 10000);

  p.End();
  QCOMPARE(p.Dialogs().Logged("question: ").size(), qsizetype{1});
  QCOMPARE(TWorkers::Alive(), 1);
  logger.Stop();
  QTRY_COMPARE_WITH_TIMEOUT(TWorkers::Alive(), 0, 30000);
}

}  // namespace vortel::test

QTEST_MAIN(vortel::test::TestUpdateE2E)
#include "test_e2e.moc"
