// The program's own dialogs, not the tests' stand-ins: which answer a
// question offers first, and a file dialog that leaves nothing behind in
// the user's settings.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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

// How long a dialog may take to show and to close once acted on.
constexpr int cMODAL_DEADLINE_MS = 20000;
constexpr int cMODAL_RETRY_MS = 20;

// Acts on the modal widget of type T while the code under test shows it:
// again and again, since a dialog can be the active modal widget before it
// takes input (its own event loop not yet running, its folder not yet
// read), until the dialog has closed and the code under test returned. If
// the dialog does not show or does not close before the deadline, every
// modal widget is rejected, so that the code under test returns, and
// Failure() says what happened.
template <class T>
class TModalHand {
 public:
  explicit TModalHand(std::function<void(T&)> fnAct) : FfnAct(std::move(fnAct)) {
    FDeadline.start();
    FTimer.setInterval(cMODAL_RETRY_MS);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start();
  }
  // Empty when the dialog showed and was acted on in time.
  QString Failure() const { return FsFailure; }

 private:
  void Tick() {
    if (FDeadline.hasExpired(cMODAL_DEADLINE_MS)) {
      FTimer.stop();
      FsFailure = FnActed == 0 ? QStringLiteral("no dialog showed within %1 ms").arg(cMODAL_DEADLINE_MS)
                               : QStringLiteral("the dialog was acted on %1 times and did not close within %2 ms")
                                     .arg(FnActed)
                                     .arg(cMODAL_DEADLINE_MS);
      while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
      return;
    }
    auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!w || !w->isVisible()) return;
    ++FnActed;
    FfnAct(*w);
  }

  std::function<void(T&)> FfnAct;
  QTimer FTimer;
  QElapsedTimer FDeadline;
  int FnActed = 0;
  QString FsFailure;
};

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
  QTest::newRow("save your measurements") << QtText(cQUESTION_SAVE_MEASUREMENTS) << "No";
}

// Enter takes the default button: for every question, whose "Yes" cannot be
// taken back, that is "No".
void TestStdDialogs::questionDefaults() {
  QFETCH(QString, question);
  QFETCH(QString, defaultButton);
  QString shownDefault;
  QStringList buttons;
  const TModalHand<QMessageBox> hand([&](QMessageBox& box) {
    shownDefault = box.defaultButton() ? box.defaultButton()->text() : QString();
    buttons.clear();
    for (QAbstractButton* b : box.buttons()) buttons << b->text();
    QTest::keyClick(&box, Qt::Key_Return);
  });
  TStdDialogs dialogs;
  const bool bYes = dialogs.Question(question);
  QVERIFY2(hand.Failure().isEmpty(), qPrintable(hand.Failure()));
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

  const TModalHand<QFileDialog> hand([&](QFileDialog& dialog) {
    dialog.selectFile(chosen);
    static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept(), protected there, checks the file
  });
  TStdDialogs dialogs;
  const QString sFile = dialogs.OpenFile(folder.path());
  QVERIFY2(hand.Failure().isEmpty(), qPrintable(hand.Failure()));
  QCOMPARE(QFileInfo(sFile).canonicalFilePath(), QFileInfo(chosen).canonicalFilePath());
  QVERIFY2(!QFileInfo::exists(dialogSettings), qPrintable(dialogSettings));
  QCOMPARE(QSettings(QStringLiteral("Tervolin"), QStringLiteral("Kvo")).fileName(), userSettings);
}

}  // namespace vortel::test

QTEST_MAIN(vortel::test::TestStdDialogs)
#include "test_std_dialogs.moc"
