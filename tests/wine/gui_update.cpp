// The desktop program for Windows, driven through its own window as a user
// drives it, under Wine on an X server.
//
// This is the program itself (RunProgram, the real dialogs, the port list
// from the serial port map, the device-change watch, the worker on a real
// COM port) with a driver that starts with the application: it waits for
// what a user would see (the port in the port box, the question, the
// message window) and presses the buttons a user would press, found by
// their texts and names, never by screen positions. The simulated logger is
// served by the broker on the Linux side as a COM port, which the driver
// enters in the serial port map, so the port box lists it as Windows lists
// an adapter's port.
//
//   wine_gui_update <scenario> [<screenshot folder>]
// Scenarios: update (a whole update, then the flash must equal the image),
// silent (the logger falls silent: the automatic repeat, then Cancel),
// ports (a port added to and removed from the map with the device-change
// broadcast: the port box follows). Exit status 0 when every check held;
// each failure is printed.
#include "link/uWin32.h"

#include <dbt.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/uFWVersions.h"
#include "frontend/uNotifyText.h"
#include "support/update_cases.h"
#include "support/wine_logger.h"
#include "ui/uMessage.h"
#include "ui/uProgram.h"
#include "ui/uTexts.h"

namespace vortel::test {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t cMAP_PATH[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// The names under which the driver enters its ports in the map.
constexpr wchar_t cLOGGER_DEVICE[] = L"\\Device\\VCP40";
constexpr wchar_t cADDED_DEVICE[] = L"\\Device\\VCP41";
const QString cADDED_PORT = QStringLiteral("COM87");
constexpr auto cSTEP_TIME = 20s;
constexpr auto cUPDATE_TIME = 180s;
constexpr int cPOLL_MS = 50;
constexpr UINT cBROADCAST_MS = 5000;

int Failures = 0;

void Fail(const std::string& sWhat) {
  std::fprintf(stderr, "FAILED: %s\n", sWhat.c_str());
  std::fflush(stderr);
  ++Failures;
}

// One value of the serial port map, entered for the driver's lifetime.
class TMapEntry {
 public:
  TMapEntry(const wchar_t* pDevice, const QString& sPort) : FpDevice(pDevice) {
    HKEY hKey = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, cMAP_PATH, 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr,
                          &hKey, nullptr) != ERROR_SUCCESS) {
      Fail("the serial port map cannot be written");
      return;
    }
    const std::wstring sData = sPort.toStdWString();
    ::RegSetValueExW(hKey, FpDevice, 0, REG_SZ, reinterpret_cast<const BYTE*>(sData.c_str()),
                     static_cast<DWORD>((sData.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(hKey);
  }
  ~TMapEntry() { ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, cMAP_PATH, FpDevice); }
  TMapEntry(const TMapEntry&) = delete;
  TMapEntry& operator=(const TMapEntry&) = delete;

 private:
  const wchar_t* FpDevice;
};

// What the system broadcasts to every top-level window when a serial port
// comes or goes.
void BroadcastPortChange(WPARAM event, const QString& sPort) {
  const std::wstring sName = sPort.toStdWString();
  std::vector<BYTE> buffer(sizeof(DEV_BROADCAST_PORT_W) + sName.size() * sizeof(wchar_t));
  auto* pPort = reinterpret_cast<DEV_BROADCAST_PORT_W*>(buffer.data());
  pPort->dbcp_size = static_cast<DWORD>(buffer.size());
  pPort->dbcp_devicetype = DBT_DEVTYP_PORT;
  sName.copy(pPort->dbcp_name, sName.size());
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(pPort), SMTO_ABORTIFHUNG,
                        cBROADCAST_MS, &result);
}

QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("frmMain")) return w;
  return nullptr;
}

template <typename T>
T* Child(const char* pName) {
  QWidget* main = MainWindow();
  return main != nullptr ? main->findChild<T*>(QLatin1String(pName)) : nullptr;
}

QStringList PortBoxItems() {
  QStringList items;
  if (auto* box = Child<QComboBox>("cbxPort"))
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

QString StatusText() {
  const auto* label = Child<QLabel>("StatusText1");
  return label != nullptr ? label->text() : QString();
}

// A visible modal window of that type, or none.
template <typename T>
T* Modal() {
  return qobject_cast<T*>(QApplication::activeModalWidget());
}

QAbstractButton* ButtonIn(QWidget* window, const QString& sText) {
  if (window == nullptr) return nullptr;
  for (auto* button : window->findChildren<QAbstractButton*>())
    if (button->text() == sText && button->isVisible()) return button;
  return nullptr;
}

void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

// A picture of a window with its frame, as the screen shows it.
void Shoot(const QString& sFolder, QWidget* window, const QString& sName) {
  if (sFolder.isEmpty() || window == nullptr) return;
  const QRect frame = window->frameGeometry();
  QPixmap picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (picture.isNull()) picture = window->grab();
  if (!picture.save(QDir(sFolder).filePath(sName + QStringLiteral(".png"))))
    Fail("picture not saved: " + sName.toStdString());
}

// The steps of a scenario, each waited for in the event loop: a step acts
// once its condition holds, or fails the scenario when it does not hold in
// time. The last step closes the program.
struct TStep {
  std::string sWhat;
  std::function<bool()> fnReady;
  std::function<void()> fnAct;
  std::chrono::milliseconds time = cSTEP_TIME;
};

class TDriver : public QObject {
 public:
  explicit TDriver(std::vector<TStep> steps) : FSteps(std::move(steps)) {
    connect(&FTimer, &QTimer::timeout, this, &TDriver::Poll);
    FTimer.start(cPOLL_MS);
    FStepStart = std::chrono::steady_clock::now();
  }

 private:
  void Poll() {
    if (FiStep >= FSteps.size()) return;
    TStep& step = FSteps[FiStep];
    if (step.fnReady()) {
      std::fprintf(stderr, "step: %s\n", step.sWhat.c_str());
      ++FiStep;
      FStepStart = std::chrono::steady_clock::now();
      // The action may open a modal window and wait in its loop; it runs
      // after this call, so that the poll goes on in that loop (a timer is
      // not called again while it is being called).
      if (step.fnAct) QTimer::singleShot(0, this, step.fnAct);
      return;
    }
    if (std::chrono::steady_clock::now() - FStepStart > step.time) {
      Fail("timed out: " + step.sWhat + " (status bar: \"" + StatusText().toStdString() + "\")");
      std::fflush(stderr);
      // The program's windows may be in any state: the process ends here.
      std::_Exit(2);
    }
  }

  std::vector<TStep> FSteps;
  std::size_t FiStep = 0;
  QTimer FTimer;
  std::chrono::steady_clock::time_point FStepStart;
};

// The scenario's state, made before the application and checked after it.
struct TScenario {
  std::string sName;
  QString sShots;
  std::unique_ptr<TWineLogger> logger;
  std::unique_ptr<TMapEntry> loggerEntry;
  std::unique_ptr<TMapEntry> addedEntry;
  QString sPort;
  QString sMessage;  // what the message window said
  std::unique_ptr<TDriver> driver;
};

TScenario Scenario;

// Selects the logger's port, presses "Update" and answers "Yes".
std::vector<TStep> StartSteps() {
  return {
      {"the port box lists the logger's port", [] { return PortBoxItems().contains(Scenario.sPort); },
       [] {
         auto* box = Child<QComboBox>("cbxPort");
         box->setCurrentIndex(box->findText(Scenario.sPort));
         Shoot(Scenario.sShots, MainWindow(), QStringLiteral("windows-main"));
         Click(Child<QAbstractButton>("btnProg"));
       }},
      {"the question", [] { return Modal<QMessageBox>() != nullptr; },
       [] {
         auto* box = Modal<QMessageBox>();
         if (box->windowTitle() != QLatin1String("Confirm"))
           Fail("the question's title is \"" + box->windowTitle().toStdString() + "\"");
         Shoot(Scenario.sShots, box, QStringLiteral("windows-question"));
         Click(ButtonIn(box, QStringLiteral("Yes")));
       }},
  };
}

// Waits for the message window, keeps its text, presses "OK", then "Close".
std::vector<TStep> EndSteps() {
  return {
      {"the message window", [] { return Modal<TfrmMessage>() != nullptr && Modal<TfrmMessage>()->isVisible(); },
       [] {
         auto* message = Modal<TfrmMessage>();
         Scenario.sMessage = message->Text();
         Shoot(Scenario.sShots, message, QStringLiteral("windows-message"));
         Click(ButtonIn(message, QStringLiteral("OK")));
       },
       cUPDATE_TIME},
      {"the message window closed and the program idle",
       [] { return Modal<QWidget>() == nullptr && Child<QAbstractButton>("btnClose")->isVisible(); },
       [] { Click(Child<QAbstractButton>("btnClose")); }},
  };
}

std::vector<TStep> UpdateSteps() {
  auto steps = StartSteps();
  steps.push_back({"the run under way", [] { return Child<QAbstractButton>("btnCancel")->isVisible(); },
                   [] { Shoot(Scenario.sShots, MainWindow(), QStringLiteral("windows-running")); }});
  for (auto& step : EndSteps()) steps.push_back(std::move(step));
  return steps;
}

std::vector<TStep> SilentSteps() {
  auto steps = StartSteps();
  steps.push_back({"the automatic repeat",
                   [] { return StatusText() == QLatin1String("Repeat update because communication error!"); },
                   [] { Click(Child<QAbstractButton>("btnCancel")); }, 60s});
  for (auto& step : EndSteps()) steps.push_back(std::move(step));
  return steps;
}

std::vector<TStep> PortSteps() {
  return {
      {"the port box lists the logger's port", [] { return PortBoxItems().contains(Scenario.sPort); },
       [] {
         if (PortBoxItems().contains(cADDED_PORT)) Fail("the port to be added is listed already");
         Scenario.addedEntry = std::make_unique<TMapEntry>(cADDED_DEVICE, cADDED_PORT);
         BroadcastPortChange(DBT_DEVICEARRIVAL, cADDED_PORT);
       }},
      {"the added port listed after the broadcast", [] { return PortBoxItems().contains(cADDED_PORT); },
       [] {
         Scenario.addedEntry.reset();
         BroadcastPortChange(DBT_DEVICEREMOVECOMPLETE, cADDED_PORT);
       }},
      {"the removed port gone after the broadcast",
       [] { return !PortBoxItems().contains(cADDED_PORT) && PortBoxItems().contains(Scenario.sPort); },
       [] { Click(Child<QAbstractButton>("btnClose")); }},
  };
}

void StartDriver() {
  std::vector<TStep> steps;
  if (Scenario.sName == "update") steps = UpdateSteps();
  if (Scenario.sName == "silent") steps = SilentSteps();
  if (Scenario.sName == "ports") steps = PortSteps();
  Scenario.driver = std::make_unique<TDriver>(std::move(steps));
}

// After the program's window closed: what the scenario must have left.
void CheckEnd(int iStatus) {
  if (iStatus != 0) Fail("the program ended with status " + std::to_string(iStatus));
  const auto exit = Scenario.logger->Stop();
  if (Scenario.sName == "update") {
    const TBl3FileHeader image = GetFirmwareHeader(2);
    const QString sDone = QStringLiteral("Update %1 V2.08 succesfully completed.")
                              .arg(QtText(DeviceClassText(image.kvo_class, image.kvo_print)));
    if (Scenario.sMessage != sDone) Fail("the message window said \"" + Scenario.sMessage.toStdString() + "\"");
    if (exit != 0) Fail("the simulator did not end normally: " + Scenario.logger->Error());
    if (Scenario.logger->Dump() != AsHexFile(ImageLines(2))) Fail("the flash is not image 2.08");
  }
  // The logger fell silent after the image had begun to go out: the cancel
  // says that the controller needs another update.
  const QString sCancelled = QStringLiteral("Process cancelled!\n") + QString::fromStdString(CancelledMidWriteText());
  if (Scenario.sName == "silent" && QString(Scenario.sMessage).remove(QLatin1Char('\r')) != sCancelled)
    Fail("the message window said \"" + Scenario.sMessage.toStdString() + "\"");
}

}  // namespace
}  // namespace vortel::test

// The driver starts with the application, before the program's window.
static void StartDriverWithTheApplication() { vortel::test::StartDriver(); }
Q_COREAPP_STARTUP_FUNCTION(StartDriverWithTheApplication)

int main(int argc, char* argv[]) {
  using namespace vortel::test;
  if (argc < 2) {
    std::fprintf(stderr, "usage: wine_gui_update update|silent|ports [<screenshot folder>]\n");
    return 2;
  }
  Scenario.sName = argv[1];
  if (argc > 2) Scenario.sShots = QString::fromLocal8Bit(argv[2]);
  vortel::sim::TFaults faults;
  // Silent after the identity and the first data frames.
  if (Scenario.sName == "silent") faults.silentAfterFrame = 40;
  Scenario.logger = std::make_unique<TWineLogger>(Device(26113, 11, 17), faults);
  if (Scenario.logger->Port().empty()) {
    Fail("no simulated logger: " + Scenario.logger->Error());
    return 1;
  }
  Scenario.sPort = QString::fromStdString(Scenario.logger->Port());
  // What a run that ended half-way may have left in the map.
  ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, cMAP_PATH, cADDED_DEVICE);
  Scenario.loggerEntry = std::make_unique<TMapEntry>(cLOGGER_DEVICE, Scenario.sPort);

  // The program sees its own name only.
  std::vector<char*> args{argv[0]};
  args.push_back(nullptr);
  int nArgs = 1;
  const int iStatus = vortel::RunProgram(nArgs, args.data());
  CheckEnd(iStatus);
  Scenario.loggerEntry.reset();
  if (Failures == 0) std::fprintf(stderr, "passed: %s\n", Scenario.sName.c_str());
  return Failures == 0 ? 0 : 1;
}
