#include "ui/uMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "link/uCommThread.h"
#include "ui/uDesign.h"
#include "frontend/uDeviceWatch.h"
#include "ui/uDialogs.h"
#include "firmware/uFWVersions.h"
#include "ui/uInfo.h"
#include "ui/uMessage.h"
#include "link/uNotifications.h"
#include "frontend/uOptions.h"
#include "frontend/uPortList.h"
#include "ui/uProtocol.h"
#include "ui/uStatusText.h"
#include "frontend/uNotifyText.h"
#include "frontend/uQuestions.h"
#include "ui/uTexts.h"

namespace vortel {

namespace {

// The form's design, in pixels at 120 pixels per inch.
constexpr int cCLIENT_WIDTH = 441;
constexpr int cPANEL_HEIGHT = 201;
constexpr int cFONT_HEIGHT = 14;
constexpr QRect cBEVEL{0, 0, cCLIENT_WIDTH, 2};
constexpr QPoint cLABEL_POS{16, 18};
constexpr QRect cPORT_BOX{96, 14, 329, 25};
constexpr QRect cPROGRESS_BAR{16, 57, 409, 33};
constexpr QRect cUPDATE_BUTTON{50, 107, 141, 41};
constexpr QRect cFILE_BUTTON{126, 107, 65, 41};
constexpr QRect cCLOSE_BUTTON{250, 107, 139, 41};
constexpr QRect cREAD_INFO_BOX{32, 168, 145, 17};
// Between "Update" and "File" in file mode, in pixels as laid out.
constexpr int cFILE_BUTTON_GAP = 8;
constexpr int cPERCENT_MAX = 100;

QRect Design120(const QRect& r) {
  return {vortel::Design120(r.x()), vortel::Design120(r.y()), vortel::Design120(r.width()),
          vortel::Design120(r.height())};
}

std::filesystem::path ToPath(const QString& sFileName) { return {sFileName.toStdU16String()}; }

}  // namespace

TStartParams SystemStartParams(std::vector<std::string> args) {
  return {std::move(args), [] { return IsInternalMode(); }, [] { return GetComPortList(); }};
}

TfrmMain::TfrmMain(IDialogs& dialogs, TStartParams params) : FDialogs(dialogs), FParams(std::move(params)) {
  CreateControls();
  ConnectRunControl();
  FormCreate();
  FDeviceWatch = new TDeviceWatch(this, [this] { return static_cast<quintptr>(winId()); });
  connect(FDeviceWatch, &TDeviceWatch::portsChanged, this, &TfrmMain::OnDeviceChange);
  // The first idle moment: the event loop runs and every window exists.
  QTimer::singleShot(0, this, &TfrmMain::ApplicationEvents1Idle);
}

TfrmMain::~TfrmMain() {
  // The program may end during a run; the worker goes on without us.
  if (FbBusyCursor) QApplication::restoreOverrideCursor();
}

void TfrmMain::CreateControls() {
  setObjectName(QStringLiteral("frmMain"));
  // Fixed border with close and minimise, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(SansFont(vortel::Design120(cFONT_HEIGHT)));

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedSize(vortel::Design120(cCLIENT_WIDTH), vortel::Design120(cPANEL_HEIGHT));
  setCentralWidget(Panel1);

  auto* bevel1 = new QFrame(Panel1);
  bevel1->setObjectName(QStringLiteral("Bevel1"));
  bevel1->setFrameShape(QFrame::HLine);
  bevel1->setFrameShadow(QFrame::Sunken);
  bevel1->setGeometry(0, 0, Panel1->width(), cBEVEL.height());

  Label1 = new QLabel(QStringLiteral("Comport:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(vortel::Design120(cLABEL_POS.x()), vortel::Design120(cLABEL_POS.y()));

  cbxPort = new QComboBox(Panel1);
  cbxPort->setObjectName(QStringLiteral("cbxPort"));
  cbxPort->setEditable(true);
  cbxPort->setInsertPolicy(QComboBox::NoInsert);
  cbxPort->setGeometry(Design120(cPORT_BOX));
  Label1->setBuddy(cbxPort);

  ProgressBar1 = new QProgressBar(Panel1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, cPERCENT_MAX);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setGeometry(Design120(cPROGRESS_BAR));

  btnProg = new QPushButton(QStringLiteral("Update"), Panel1);
  btnProg->setObjectName(QStringLiteral("btnProg"));
  btnProg->setGeometry(Design120(cUPDATE_BUTTON));
  btnFile = new QPushButton(QStringLiteral("File"), Panel1);
  btnFile->setObjectName(QStringLiteral("btnFile"));
  btnFile->setGeometry(Design120(cFILE_BUTTON));
  btnClose = new QPushButton(QStringLiteral("Close"), Panel1);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setGeometry(Design120(cCLOSE_BUTTON));
  btnCancel = new QPushButton(QStringLiteral("Cancel"), Panel1);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(Design120(cCLOSE_BUTTON));
  btnCancel->hide();

  chkReadInfoOnly = new QCheckBox(QStringLiteral("Read info only"), Panel1);
  chkReadInfoOnly->setObjectName(QStringLiteral("chkReadInfoOnly"));
  chkReadInfoOnly->setGeometry(Design120(cREAD_INFO_BOX));
  // The design's 17 pixels at 120 per inch are too low for the box and its
  // text at the platform's font: never less than what they need.
  chkReadInfoOnly->resize(chkReadInfoOnly->size().expandedTo(chkReadInfoOnly->sizeHint()));

  setTabOrder(cbxPort, btnProg);
  setTabOrder(btnProg, btnCancel);
  setTabOrder(btnCancel, btnClose);
  setTabOrder(btnClose, btnFile);
  setTabOrder(btnFile, chkReadInfoOnly);

  // One simple panel whose full text shows as the hint when it is cut.
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->setSizeGripEnabled(false);
  StatusText1 = new TStatusText(statusBar());
  StatusText1->setObjectName(QStringLiteral("StatusText1"));
  statusBar()->addWidget(StatusText1, 1);

  menInfo = menuBar()->addMenu(QStringLiteral("Info"));
  menInfo->setObjectName(QStringLiteral("menInfo"));
  menInfoFirmware = menInfo->addAction(QStringLiteral("Firmware"));
  menInfoFirmware->setObjectName(QStringLiteral("menInfoFirmware"));
  menInfoFile = menInfo->addAction(QStringLiteral("File version"));
  menInfoFile->setObjectName(QStringLiteral("menInfoFile"));

  connect(btnProg, &QPushButton::clicked, this, &TfrmMain::btnProgClick);
  connect(btnFile, &QPushButton::clicked, this, &TfrmMain::btnFileClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmMain::btnCancelClick);
  connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
  connect(menInfoFirmware, &QAction::triggered, this, &TfrmMain::menInfoFirmwareClick);
  connect(menInfoFile, &QAction::triggered, this, &TfrmMain::menInfoFileClick);
}

void TfrmMain::ConnectRunControl() {
  // The port name shown in texts is the port box's, whatever the worker got.
  FRun.SetPortText([this] { return cbxPort->currentText().toStdString(); });
  FRun.SetReadInfoOnly([this] { return chkReadInfoOnly->isChecked(); });
  connect(&FRun, &TRunControl::notified, this, &TfrmMain::OnWorkerNotify);
  connect(&FRun, &TRunControl::report, this, &TfrmMain::AddReport);
  connect(&FRun, &TRunControl::status, this, &TfrmMain::SetStatus);
  connect(&FRun, &TRunControl::message, this, &TfrmMain::OnRunMessage);
  connect(&FRun, &TRunControl::startShown, this, &TfrmMain::OnStartShown);
  connect(&FRun, &TRunControl::shown, this, &TfrmMain::OnNotificationShown);
  connect(&FRun, &TRunControl::finished, this, &TfrmMain::OnRunFinished);
  connect(&FRun, &TRunControl::attemptFailed, this,
          [this](std::int32_t iAttempt) { AddReport(QtText(AttemptFailedText(iAttempt))); });
  connect(&FRun, &TRunControl::progress, this, &TfrmMain::OnProgress);
  connect(&FRun, &TRunControl::beep, this, [this] {
    if (!FbClosed) FDialogs.Beep();
  });
  connect(&FRun, &TRunControl::runningChanged, this, &TfrmMain::OnRunningChanged);
}

void TfrmMain::FormCreate() {
  setWindowTitle(cAPPLICATION_TITLE);
  menInfo->setTitle(cINFO_MENU_CAPTION);
  // The question texts are fixed by IDialogs::Question.
  FOpenDir = QCoreApplication::applicationDirPath();

  const bool bInternal = FParams.fnIsInternalMode && FParams.fnIsInternalMode();
  chkReadInfoOnly->setChecked(false);
  chkReadInfoOnly->setVisible(ReadInfoSupported && bInternal);
  ReadStartOptions(bInternal, FParams.args);

  if (AppMode == cAPP_MODE_FILE) {
    menInfoFile->setVisible(true);
    btnFile->setVisible(true);
    btnProg->resize(btnClose->width() / 2, btnProg->height());
    btnFile->resize(btnClose->width() / 2, btnFile->height());
    btnFile->move(btnProg->x() + btnProg->width() + cFILE_BUTTON_GAP, btnFile->y());
  } else {
    menInfoFile->setVisible(false);
    btnFile->setVisible(false);
    btnProg->resize(btnClose->width(), btnProg->height());
  }

  // Menu, panel and status bar; nothing below the panel shows.
  // Kept to what the layout needs once the style and fonts are known.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  layout()->activate();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }

  RefillPortBox();
  cbxPort->setCurrentIndex(cbxPort->count() > 0 ? 0 : -1);
  SetStatus(ClearsMemory ? cSTATUS_CLEARS_MEMORY : QString());
  EndUpdate();
}

void TfrmMain::SetWindows(TfrmInfo& info, TfrmProtocol& protocol, TfrmMessage& message) {
  FfrmInfo = &info;
  FfrmProtocol = &protocol;
  FfrmMessage = &message;
}

void TfrmMain::ApplicationEvents1Idle() {
  if (FbIdleHandled) return;
  FbIdleHandled = true;
  // In normal mode the report stays hidden for good, yet gets every line.
  if (FfrmProtocol && AppMode > cAPP_MODE_NORMAL) {
    // A window manager may frame it only after it is shown, around the
    // place it was given: once it paints, its frame goes under this window.
    FbPlaceShownReport = true;
    FfrmProtocol->installEventFilter(this);
    FfrmProtocol->show();
    OnWindowMoved();
  }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FfrmProtocol && event->type() == QEvent::Paint && FbPlaceShownReport) {
    FbPlaceShownReport = false;
    FfrmProtocol->removeEventFilter(this);
    QTimer::singleShot(0, this, [this] {
      FitReportOnScreen();
      OnWindowMoved();
    });
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  OnWindowMoved();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  OnWindowMoved();
}

void TfrmMain::OnWindowMoved() {
  if (!FfrmProtocol) return;
  // Right under this window, its width left as it is, as long as the
  // screen has room for it there.
  FfrmProtocol->PlaceUnder(frameGeometry(), ScreenArea(*this));
}

void TfrmMain::FitReportOnScreen() {
  // Where this window starts, centred, the report under it may not fit on a
  // small screen: this window goes up as far as it takes, once.
  const QRect rArea = ScreenArea(*this);
  if (!FfrmProtocol || rArea.isEmpty()) return;
  const QRect frame = frameGeometry();
  const int iPair = frame.height() + FfrmProtocol->WantedFrameHeight();
  const int iTop = std::max(rArea.top(), std::min(frame.top(), rArea.bottom() + 1 - iPair));
  if (iTop != frame.top()) move(frame.left(), iTop);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // The worker is neither stopped nor waited for: it ends with the program.
  if (Running() && !FDialogs.Question(QtText(cQUESTION_CLOSE_RUNNING))) {
    event->ignore();
    return;
  }
  event->accept();
  // The program ends with this window. The report window would keep the
  // event loop going (it cannot be closed by the user), and a run that was
  // left would show its end minutes later on an empty desktop.
  FbClosed = true;
  if (FfrmProtocol) FfrmProtocol->hide();
}

// ---------------------------------------------------------------------------
// Operations

void TfrmMain::StartUpdate(std::int32_t cmd) {
  FRun.StartUpdate(cmd, FPort.toStdString(), chkReadInfoOnly->isChecked());
}

void TfrmMain::SetRunningControls(bool bRunning) {
  btnProg->setEnabled(!bRunning);
  // A second start, or a new firmware file, would reach into the run.
  btnFile->setEnabled(!bRunning);
  menInfoFile->setEnabled(!bRunning);
  btnClose->setVisible(!bRunning);
  btnCancel->setVisible(bRunning);
  cbxPort->setEnabled(!bRunning);
  if (bRunning != FbBusyCursor) {
    if (bRunning) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
    FbBusyCursor = bRunning;
  }
}

void TfrmMain::EndUpdate() {
  SetRunningControls(false);
  setWindowTitle(cAPPLICATION_TITLE);
}

void TfrmMain::OnRunningChanged(bool bRunning) {
  if (bRunning) {
    SetRunningControls(true);
  } else {
    EndUpdate();
  }
}

void TfrmMain::AddReport(const QString& sText) {
  if (FfrmProtocol) FfrmProtocol->Add(sText);
}

void TfrmMain::SetStatus(const QString& sText) {
  StatusText1->setText(sText);
  StatusText1->setToolTip(sText);
}

QString TfrmMain::StatusText() const { return StatusText1->text(); }

bool TfrmMain::PrepareFirmware(const QString& sFileName) {
  if (FfrmProtocol) FfrmProtocol->Clear();
  std::string sError;
  if (!::vortel::PrepareFirmware(ToPath(sFileName), &sError)) {
    // The reason does not name the file; it stands on a line of its own.
    FDialogs.ShowError(QtText(FileRefusedText(QDir::toNativeSeparators(sFileName).toStdString(), sError)));
    return false;
  }
  FPort = cbxPort->currentText();
  return true;
}

void TfrmMain::ShowInfoMessage(const QString& sText) {
  if (!FfrmMessage) {
    FDialogs.ShowMessageBox(sText);
    return;
  }
  const QRect frame = frameGeometry();
  FfrmMessage->showMsg(sText, frame.left(), frame.top(), frame.width(), frame.height());
}

// ---------------------------------------------------------------------------
// Notifications: the run control makes texts, channels and repeats of them.

void TfrmMain::OnWorkerNotify(std::uint32_t uKind, std::int32_t iPayload) {
  // The title shows the worker's percentages; before the first of them it
  // keeps the program's name.
  FbProgressNote = uKind == cMSG_PROGRESS;
  switch (uKind) {
    case cMSG_CLASS:
      // The logger answers again.
      FnSilentRepeats = 0;
      break;
    case cMSG_UPDATE_IMAGE: FbImageGoing = true; break;
    case cMSG_LINE_ERROR:
      if (!FbResumeStatus) {
        FsResumeStatus = StatusText();
        FbResumeStatus = true;
      }
      break;
    case cMSG_RESULT:
      FsMessageNote.clear();
      if (iPayload == cEX_CANCELLED && FbImageGoing) FsMessageNote = QtText(CancelledMidWriteText());
      if (iPayload == cEX_INFO_ONLY) FsMessageNote = QtText(InfoOnlyImageText(SelectedFirmware.load()));
      break;
    default: break;
  }
}

void TfrmMain::OnProgress(int iPercent) {
  ProgressBar1->setValue(std::clamp(iPercent, 0, cPERCENT_MAX));
  // Once the title shows a percentage it follows the bar, through the reset
  // of a repeated run too, until the run ends.
  const bool bTitleShowsProgress = Running() && windowTitle() != cAPPLICATION_TITLE;
  if (FbProgressNote || bTitleShowsProgress) setWindowTitle(QStringLiteral("%1%").arg(ProgressBar1->value()));
  FbProgressNote = false;
}

void TfrmMain::OnStartShown(bool bRepeat) {
  FbResumeStatus = false;
  if (!bRepeat) {
    // A repeat keeps what the runs before it left in the controller.
    FbImageGoing = false;
    FnSilentRepeats = 0;
    return;
  }
  // The advice stays in view while the repeats go on.
  if (FnSilentRepeats >= cREPEATS_BEFORE_ADVICE) SetStatus(QtText(RepeatStatusText(FnSilentRepeats)));
}

void TfrmMain::OnNotificationShown(std::uint32_t uKind, std::int32_t /*iPayload*/) {
  if (uKind == cMSG_PROGRESS && FbResumeStatus) {
    // The line went through after all: the run goes on.
    FbResumeStatus = false;
    SetStatus(FsResumeStatus);
  }
  if (uKind == cMSG_REPEAT) {
    ++FnSilentRepeats;
    AddReport(QtText(RepeatText(FnSilentRepeats, cbxPort->currentText().toStdString())));
    if (FnSilentRepeats >= cREPEATS_BEFORE_ADVICE) SetStatus(QtText(RepeatStatusText(FnSilentRepeats)));
  }
}

void TfrmMain::OnRunMessage(const QString& sText) {
  if (FbClosed) return;
  QString sMessage = sText;
  if (!FsMessageNote.isEmpty()) {
    AddReport(FsMessageNote);
    sMessage += QStringLiteral("\r\n") + FsMessageNote;
    FsMessageNote.clear();
  }
  ShowInfoMessage(sMessage);
}

void TfrmMain::OnRunFinished(std::int32_t iResult) {
  if (FbClosed) return;
  // A port that failed, or none given, is mended in the port box; else the
  // next step is another "Update". Never "Close", where a reflex Enter
  // would end the program.
  const bool bPortFailed = iResult == cEX_PORT_NOT_READY || iResult == cEX_PORT_ERROR;
  if (bPortFailed || cbxPort->currentText().isEmpty()) {
    cbxPort->setFocus();
  } else {
    btnProg->setFocus();
  }
}

// ---------------------------------------------------------------------------
// Commands

void TfrmMain::btnProgClick() {
  if (Running()) return;
  // Without a port the run fails at once and touches no logger: asking
  // about the measurements first would only be in the way.
  const std::string_view sQuestion = cbxPort->currentText().isEmpty() ? std::string_view()
                                                                      : UpdateQuestion(AppMode, ClearsMemory);
  if (!sQuestion.empty() && !FDialogs.Question(QtText(sQuestion))) return;
  if (!PrepareFirmware(QString())) return;
  StartUpdate(0);
}

void TfrmMain::btnFileClick() {
  if (Running()) return;
  const QString sFileName = FDialogs.OpenFile(FOpenDir);
  if (sFileName.isEmpty()) return;
  if (!PrepareFirmware(sFileName)) return;
  StartUpdate(0);
  AddReport(QtText(FirmwareFileText(QDir::toNativeSeparators(sFileName).toStdString(), cFW_FILE)));
}

void TfrmMain::btnCancelClick() { FRun.Cancel(); }

void TfrmMain::btnCloseClick() { close(); }

void TfrmMain::menInfoFirmwareClick() {
  if (!FfrmInfo) return;
  const QRect frame = frameGeometry();
  FfrmInfo->Execute(frame.left(), frame.top(), frame.width() * 3 / 2, frame.height());
}

void TfrmMain::menInfoFileClick() {
  // The header and the selection belong to the run while one goes.
  if (Running()) return;
  const QString sFileName = FDialogs.OpenFile(FOpenDir);
  if (sFileName.isEmpty() || !QFileInfo::exists(sFileName)) return;
  // Named as "File" names a file it cannot use.
  const std::string sShownName = QDir::toNativeSeparators(sFileName).toStdString();
  try {
    ReadFirmwareHeader(ToPath(sFileName));
  } catch (const EFileError& error) {
    FDialogs.ShowError(QtText(FileRefusedText(sShownName, error.Reason())));
    return;
  } catch (const std::exception& error) {
    FDialogs.ShowError(QtText(FileRefusedText(sShownName, error.what())));
    return;
  }
  SelectedFirmware = cFW_FILE;
  menInfoFirmwareClick();
}

// ---------------------------------------------------------------------------
// Ports

void TfrmMain::RefillPortBox() {
  const QString sText = cbxPort->currentText();
  const QSignalBlocker blocker(cbxPort);
  cbxPort->clear();
  if (FParams.fnPortList)
    for (const std::string& sPort : FParams.fnPortList()) cbxPort->addItem(QString::fromStdString(sPort));
  cbxPort->setCurrentIndex(-1);
  cbxPort->setEditText(sText);
}

void TfrmMain::OnDeviceChange() {
  RefillPortBox();
  if (!QApplication::activeWindow()) return;
  if (!cbxPort->isEnabled()) return;
  // Show the user the new set of ports.
  if (cbxPort->view()->isVisible()) cbxPort->hidePopup();
  cbxPort->update();
  cbxPort->showPopup();
}

}  // namespace vortel
