// The port box when a serial port arrives or goes away: the entries are
// refreshed in every state, the text shown stays, and only in the idle,
// active program does the list drop open to show the new set.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "link/uNotifications.h"
#include "ui_support.h"

namespace vortel::test {

namespace {

QStringList Items(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

}  // namespace

class TestPorts : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() { ResetProgramState(); }

  void emptyListLeavesTheBoxEmpty();
  void refreshWhileIdle();
  void refreshWhileRunning();
  void refreshWhileAnotherProgramIsActive();
};

void TestPorts::emptyListLeavesTheBoxEmpty() {
  TProgramUnderTest p(false, {}, {});
  QCOMPARE(p.PortBox().count(), 0);
  QCOMPARE(p.PortBox().currentText(), QString());
}

// The port shown may be gone from the list and still shows; the list drops
// open, and opens again with the next change.
void TestPorts::refreshWhileIdle() {
  TProgramUnderTest p(false, {}, {"/dev/ttyUSB0", "/dev/ttyUSB1"});
  p.Main().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&p.Main()));
  QComboBox& box = p.PortBox();

  p.Ports() = {"/dev/ttyUSB1", "/dev/ttyACM0"};
  p.Main().OnDeviceChange();
  QCOMPARE(Items(box), (QStringList{"/dev/ttyUSB1", "/dev/ttyACM0"}));
  QCOMPARE(box.currentText(), QStringLiteral("/dev/ttyUSB0"));
  QTRY_VERIFY(box.view()->isVisible());

  p.Ports() = {"/dev/ttyUSB1"};
  p.Main().OnDeviceChange();
  QCOMPARE(Items(box), QStringList{"/dev/ttyUSB1"});
  QTRY_VERIFY(box.view()->isVisible());
  QCOMPARE(box.currentText(), QStringLiteral("/dev/ttyUSB0"));
  box.hidePopup();
}

// During a run the entries change, the text and the run's port do not, and
// the list stays closed.
void TestPorts::refreshWhileRunning() {
  TProgramUnderTest p(true, {}, {"/dev/ttyUSB0"});
  p.Main().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&p.Main()));
  p.Button("btnProg").click();
  QComboBox& box = p.PortBox();

  p.Ports() = {"/dev/ttyUSB3", "/dev/ttyUSB4"};
  p.Main().OnDeviceChange();
  QCOMPARE(Items(box), (QStringList{"/dev/ttyUSB3", "/dev/ttyUSB4"}));
  QCOMPARE(box.currentText(), QStringLiteral("/dev/ttyUSB0"));
  QVERIFY(!box.view()->isVisible());

  // A repeat starts on the port recorded for the run.
  TWorkers::Post(cMSG_RESULT, cEX_PROGRAMMING);
  QTRY_COMPARE(TWorkers::Starts().size(), std::size_t{2});
  QCOMPARE(TWorkers::LastStart().sPort, std::string("/dev/ttyUSB0"));
  QVERIFY(!box.view()->isVisible());
}

void TestPorts::refreshWhileAnotherProgramIsActive() {
  TProgramUnderTest p(false, {}, {"/dev/ttyUSB0"});
  {
    // Another program's window takes the focus.
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    other.hide();
  }
  QTRY_VERIFY(!QApplication::activeWindow());
  p.Ports() = {"/dev/ttyUSB5"};
  p.Main().OnDeviceChange();
  QCOMPARE(Items(p.PortBox()), QStringList{"/dev/ttyUSB5"});
  QVERIFY(!p.PortBox().view()->isVisible());
}

}  // namespace vortel::test

QTEST_MAIN(vortel::test::TestPorts)
#include "test_ports.moc"
