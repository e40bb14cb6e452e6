// The firmware overview: its rows from "Firmware" and "File version", its
// place over the main window and columns wide enough for their texts.
#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDir>
#include <QTest>
#include <QTreeWidget>

#include <fstream>

#include "firmware/uFWVersions.h"
#include "ui/uInfo.h"
#include "link/uNotifications.h"
#include "ui/uProtocol.h"
#include "ui/uTexts.h"
#include "ui_support.h"

namespace vortel::test {

namespace {

using TRows = QList<QStringList>;

TRows Rows(QTreeWidget& list) {
  TRows rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    QStringList row;
    for (int c = 0; c < list.columnCount(); ++c) row << list.topLevelItem(i)->text(c);
    rows << row;
  }
  return rows;
}

QStringList Row(std::int32_t source, const QString& version, const QString& bootLoader) {
  const TBl3FileHeader h = GetFirmwareHeader(source);
  return {QtText(DeviceClassText(h.kvo_class, h.kvo_print)),
          version,
          QtText(PlatformText(h.kvo_platform)),
          QtText(PrintText(h.kvo_print)),
          QString::fromStdString(h.kvo_date),
          bootLoader};
}

TRows BuiltInRows() { return {Row(cFW_V2_08, "2.08", "2.1"), Row(cFW_V1_04, "1.04", "2.0")}; }

// A firmware file of version 9.01 with a boot-loader generation the header
// does not know (it reads 65535) and with this class line.
QString WriteFile(const QTemporaryDir& dir, const std::string& sClassLine = "class=26122") {
  const QString path = dir.filePath(QStringLiteral("file.hex"));
  std::ofstream(path.toStdString()) << "bootloader=7\nbootloader version=0\n"
                                    << sClassLine
                                    << "\nversionH=9\nversionL=1\nplatform=11\nprint=17\ndate=02.03.2026 11:12:13\n"
                                    << ":00000001FF\n";
  return path;
}

}  // namespace

class TestOverview : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() { ResetProgramState(); }

  void builtInImagesOverTheMainWindow();
  void fileVersionPutsTheFileOnTop();
  void fileVersionThatShowsNothing_data();
  void fileVersionThatShowsNothing();
};

// Newest image first; the window opens at the main window's corner, as high
// as it, each column wide enough for its header and its texts.
void TestOverview::builtInImagesOverTheMainWindow() {
  TProgramUnderTest p(false);
  TfrmInfo& info = p.Program().frmInfo();
  QTreeWidget& list = info.ListView();
  TRows shown;
  QRect shownAt;
  p.Dialogs().onModal = [&](QDialog& window) {
    shown = Rows(list);
    shownAt = window.frameGeometry();
  };
  p.Main().findChild<QAction*>("menInfoFirmware")->trigger();

  QCOMPARE(p.Dialogs().Logged("modal: "), QStringList{"Overview"});
  QCOMPARE(shown, BuiltInRows());
  const QRect main = p.Main().frameGeometry();
  if (!ScreenHoldsTheMainWindow(p.Main())) QSKIP("the screen is smaller than the main window and a window beside it");
  QCOMPARE(shownAt.topLeft(), main.topLeft());
  QCOMPARE(shownAt.height(), main.height());

  int iSum = 0;
  const QFontMetrics metrics(list.font());
  for (int c = 0; c < list.columnCount(); ++c) {
    const int iWidth = list.columnWidth(c);
    iSum += iWidth;
    QVERIFY(iWidth > metrics.horizontalAdvance(list.headerItem()->text(c)));
    for (const QStringList& row : shown) QVERIFY2(iWidth > metrics.horizontalAdvance(row[c]), qPrintable(row[c]));
  }
  QCOMPARE(info.width(), iSum + 30);
}

// The file's header, read without loading the file, heads the list until
// the next start empties the selection.
void TestOverview::fileVersionPutsTheFileOnTop() {
  QTemporaryDir dir;
  TProgramUnderTest p(true, {"f:+"});
  QTreeWidget& list = p.Program().frmInfo().ListView();
  p.Program().frmProtocol().Add(QStringLiteral("kept"));
  p.Dialogs().sOpenFile = WriteFile(dir);

  p.Main().findChild<QAction*>("menInfoFile")->trigger();
  QCOMPARE(p.Dialogs().Logged("modal: "), QStringList{"Overview"});
  const TRows withFile = TRows{Row(cFW_FILE, "9.01", "65535.0")} + BuiltInRows();
  QCOMPARE(Rows(list), withFile);
  QCOMPARE(withFile[0][0], QtText(DeviceClassText(26122, 17)));
  QCOMPARE(SelectedFirmware.load(), cFW_FILE);
  QVERIFY(FileLines.empty());
  QCOMPARE(p.Report(), QStringList{"kept"});
  QVERIFY(TWorkers::Starts().empty());

  p.Main().findChild<QAction*>("menInfoFirmware")->trigger();
  QCOMPARE(Rows(list), withFile);

  p.Button("btnProg").click();
  TWorkers::Post(cMSG_RESULT, cEX_CANCELLED);
  QTRY_VERIFY(p.Idle());
  p.Main().findChild<QAction*>("menInfoFirmware")->trigger();
  QCOMPARE(Rows(list), BuiltInRows());
}

void TestOverview::fileVersionThatShowsNothing_data() {
  QTest::addColumn<QString>("choice");  // "", a missing file, or a file with this class line
  QTest::addColumn<QString>("error");
  QTest::newRow("dialog cancelled") << QString() << QString();
  QTest::newRow("file does not exist") << QStringLiteral("missing.hex") << QString();
  QTest::newRow("header does not convert")
      << QStringLiteral("class=26x") << QStringLiteral("'26x' is not a valid integer value (line 3, class)");
}

// Nothing is shown and the selection stays; only a header that does not
// convert says so: the file by its name, the error's text under it.
void TestOverview::fileVersionThatShowsNothing() {
  QFETCH(QString, choice);
  QFETCH(QString, error);
  QTemporaryDir dir;
  TProgramUnderTest p(true, {"f:+"});
  if (choice.startsWith(QStringLiteral("class="))) {
    p.Dialogs().sOpenFile = WriteFile(dir, choice.toStdString());
  } else if (!choice.isEmpty()) {
    p.Dialogs().sOpenFile = dir.filePath(choice);
  }
  p.Main().findChild<QAction*>("menInfoFile")->trigger();
  QVERIFY(p.Dialogs().Logged("modal: ").isEmpty());
  const QString shown = QStringLiteral("The firmware file \"%1\" cannot be loaded.\r\n%2")
                            .arg(QDir::toNativeSeparators(p.Dialogs().sOpenFile), error);
  QCOMPARE(p.Dialogs().Logged("error: "), error.isEmpty() ? QStringList{} : QStringList{shown});
  QCOMPARE(SelectedFirmware.load(), cFW_NONE);
}

}  // namespace vortel::test

QTEST_MAIN(vortel::test::TestOverview)
#include "test_overview.moc"
