// Every window of the program on a small screen at a high scale: 1280 x 800
// pixels at QT_SCALE_FACTOR=2, that is 640 x 400 of Qt's pixels, on the
// offscreen platform with window frames. The report window under the main
// window, the overview and the message window stay on the screen, however
// the main window is moved.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "link/uNotifications.h"
#include "ui/uInfo.h"
#include "ui/uProtocol.h"
#include "ui_support.h"

namespace vortel::test {

// The screen, and a frame around each window as a window manager draws one.
const char* const cSCREEN_CONFIG = R"({
  "windowFrameMargins": true,
  "screens": [ { "name": "small", "x": 0, "y": 0, "width": 1280, "height": 800,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ]
})";

namespace {

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The report window's height as designed, in Qt's pixels.
constexpr int cREPORT_HEIGHT = 141;

// The report window is placed by the main window once it has painted. On
// this screen the two do not fit with the main window centred: the main
// window has gone up until the report at its own height fits under it.
bool ReportPlaced(TProgramUnderTest& p) {
  const TfrmProtocol& report = p.Program().frmProtocol();
  return report.isVisible() && Area().contains(report.frameGeometry()) && report.height() == cREPORT_HEIGHT;
}

}  // namespace

class TestSmallScreen : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init() { ResetProgramState(); }

  void reportUnderTheMainWindowAtStart();
  void reportStaysOnTheScreenWhenTheMainWindowMoves();
  void overviewAndMessageOnTheScreen();
};

void TestSmallScreen::initTestCase() {
  QStandardPaths::setTestModeEnabled(true);
  QCOMPARE(Area().size(), QSize(640, 400));
}

// The main window starts centred, higher where the report under it would
// not fit otherwise.
void TestSmallScreen::reportUnderTheMainWindowAtStart() {
  TProgramUnderTest p(true);
  QTRY_VERIFY(ReportPlaced(p));
  const QRect main = p.Main().frameGeometry();
  const QRect report = p.Program().frmProtocol().frameGeometry();
  QVERIFY(main.top() > Area().top());
  QCOMPARE(report.top(), main.bottom() + 1);
  QCOMPARE(report.left(), main.left());
  QVERIFY(Area().contains(main));
}

// Moved low, the report gets lower; lower still, it is moved up over the
// main window's lower edge; moved back, it is under it at its own height.
void TestSmallScreen::reportStaysOnTheScreenWhenTheMainWindowMoves() {
  TProgramUnderTest p(true);
  TfrmMain& main = p.Main();
  TfrmProtocol& report = p.Program().frmProtocol();
  QTRY_VERIFY(ReportPlaced(p));
  const int iHeight = report.height();
  const QPoint start = main.pos();

  for (const int iBelow : {100, 0}) {
    main.move(start.x(), Area().bottom() + 1 - main.frameGeometry().height() - iBelow);
    QTRY_COMPARE(main.pos().y(), Area().bottom() + 1 - main.frameGeometry().height() - iBelow);
    QTRY_VERIFY2(Area().contains(report.frameGeometry()), qPrintable(QStringLiteral("report at %1,%2 %3x%4")
                                                                         .arg(report.frameGeometry().x())
                                                                         .arg(report.frameGeometry().y())
                                                                         .arg(report.frameGeometry().width())
                                                                         .arg(report.frameGeometry().height())));
    QVERIFY(report.height() < iHeight);
    QCOMPARE(report.frameGeometry().left(), main.frameGeometry().left());
    if (iBelow > 0) QCOMPARE(report.frameGeometry().top(), main.frameGeometry().bottom() + 1);
  }

  // Right to the screen's edge: the report stays on it, sideways too.
  main.move(Area().right() - 20, start.y());
  QTRY_VERIFY(Area().contains(report.frameGeometry()));

  main.move(start);
  QTRY_COMPARE(report.height(), iHeight);
  QCOMPARE(report.frameGeometry().top(), main.frameGeometry().bottom() + 1);

  // A height the user gave it is the one it comes back to.
  report.resize(report.width(), iHeight - 30);
  main.move(start.x(), Area().bottom() + 1 - main.frameGeometry().height());
  QTRY_VERIFY(report.height() < iHeight - 30 || report.frameGeometry().top() < main.frameGeometry().bottom());
  QVERIFY(Area().contains(report.frameGeometry()));
  main.move(start);
  QTRY_COMPARE(report.height(), iHeight - 30);
}

// The overview is half again as wide as the main window, the message window
// lies over its lower part: both stay on the screen at its right edge.
void TestSmallScreen::overviewAndMessageOnTheScreen() {
  TProgramUnderTest p(true);
  TfrmMain& main = p.Main();
  QTRY_VERIFY(ReportPlaced(p));
  const QPoint right(Area().right() + 1 - main.frameGeometry().width(), Area().top());
  main.move(right);
  QTRY_COMPARE(main.pos(), right);

  std::vector<QRect> shown;
  p.Dialogs().onModal = [&](QDialog& window) { shown.push_back(window.frameGeometry()); };
  main.findChild<QAction*>("menInfoFirmware")->trigger();
  p.Button("btnProg").click();
  TWorkers::Post(cMSG_PORT_FAILURE, PackPortError({TPortFailure::AccessDenied, 13}));
  TWorkers::Post(cMSG_RESULT, cEX_PORT_NOT_READY);
  QTRY_VERIFY(p.Idle());
  QCOMPARE(shown.size(), std::size_t{2});
  for (const QRect& r : shown)
    QVERIFY2(Area().contains(r),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
}

}  // namespace vortel::test

int main(int argc, char* argv[]) {
  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("screen.json"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly) || file.write(vortel::test::cSCREEN_CONFIG) < 0) return 1;
  file.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  vortel::test::TestSmallScreen test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_small_screen.moc"
