// The program's own dialogs, not the tests' stand-ins: which answer a
// question offers first, and a file dialog that leaves nothing behind in
// the user's settings.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "frontend/uQuestions.h"
#include "ui/uStdDialogs.h"
#include "ui/uTexts.h"

namespace vortel::test {

namespace {

// Calls fn with the first modal widget of type T as soon as one is shown.
template <class T>
void WhenModal(std::function<void(T&)> fn) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      fn(*w);
    }
  });
  timer->start();
}

}  // namespace

class TestStdDialogs : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void questionDefaults_data();
  void questionDefaults();
  void fileDialogWritesNoSettings();
};

void TestStdDialogs::questionDefaults_data() {
  QTest::addColumn<QString>("question");
  QTest::addColumn<QString>("defaultButton");
  QTest::newRow("clears all measurements") << QtText(cQUESTION_CLEARS_MEMORY) << "No";
  QTest::newRow("close during a run") << QtText(cQUESTION_CLOSE_RUNNING) << "No";
  QTest::newRow("save your measurements") << QtText(cQUESTION_SAVE_MEASUREMENTS) << "Yes";
}

// Enter takes the default button: for the questions whose "Yes" cannot be
// taken back, that is "No".
void TestStdDialogs::questionDefaults() {
  QFETCH(QString, question);
  QFETCH(QString, defaultButton);
  QString shownDefault;
  QStringList buttons;
  WhenModal<QMessageBox>([&](QMessageBox& box) {
    shownDefault = box.defaultButton() ? box.defaultButton()->text() : QString();
    for (QAbstractButton* b : box.buttons()) buttons << b->text();
    QTest::keyClick(&box, Qt::Key_Return);
  });
  TStdDialogs dialogs;
  const bool bYes = dialogs.Question(question);
  QCOMPARE(shownDefault, defaultButton);
  QCOMPARE(bYes, defaultButton == QStringLiteral("Yes"));
  buttons.sort();
  QCOMPARE(buttons, (QStringList{"No", "Yes"}));
}

// Qt's file dialog would store its history as QtProject.conf among the
// user's settings; the program writes no files. The user's own settings are
// read from their usual place again afterwards.
void TestStdDialogs::fileDialogWritesNoSettings() {
  const QString configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString dialogSettings = configDir + QStringLiteral("/QtProject.conf");
  QFile::remove(dialogSettings);
  const QString userSettings = QSettings(QStringLiteral("Tervolin"), QStringLiteral("Kvo")).fileName();

  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString chosen = folder.filePath(QStringLiteral("image.hex"));
  QFile file(chosen);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();

  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    dialog.selectFile(chosen);
    static_cast<QDialog&>(dialog).accept();  // accept() is protected in QFileDialog
  });
  TStdDialogs dialogs;
  QCOMPARE(QFileInfo(dialogs.OpenFile(folder.path())).canonicalFilePath(), QFileInfo(chosen).canonicalFilePath());
  QVERIFY2(!QFileInfo::exists(dialogSettings), qPrintable(dialogSettings));
  QCOMPARE(QSettings(QStringLiteral("Tervolin"), QStringLiteral("Kvo")).fileName(), userSettings);
}

}  // namespace vortel::test

QTEST_MAIN(vortel::test::TestStdDialogs)
#include "test_std_dialogs.moc"
