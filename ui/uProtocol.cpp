#include "ui/uProtocol.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/uDesign.h"
#include "ui/uDialogs.h"
#include "frontend/uNotifyText.h"

namespace vortel {

namespace {

// At 96 pixels per inch, as the window was laid out.
constexpr int cDESIGN_CLIENT_WIDTH = 454;
constexpr int cDESIGN_CLIENT_HEIGHT = 141;
constexpr int cFONT_HEIGHT = 10;
// The least height the window is made when the screen has no more room
// under the main window: about four lines with the scroll bar.
constexpr int cLEAST_CLIENT_HEIGHT = 64;

const QString cCOPY_REPORT = QStringLiteral("Copy report");
const QString cSAVE_REPORT = QStringLiteral("Save report...");

}  // namespace

TfrmProtocol::TfrmProtocol(QWidget& frmMain, IDialogs& dialogs)
    // A title bar without buttons: the window can be moved and resized, not
    // closed; it lives as long as the program.
    : QWidget(&frmMain, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FDialogs(dialogs) {
  setObjectName(QStringLiteral("frmProtocol"));
  setWindowTitle(QStringLiteral("Report"));
  // Showing it leaves the main window active, where the user works.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The program ends with the main window, never waits for this one.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFont(SansFont(cFONT_HEIGHT));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Memo1, &QPlainTextEdit::customContextMenuRequested, this, &TfrmProtocol::ShowMenu);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo1);
  resize(cDESIGN_CLIENT_WIDTH, cDESIGN_CLIENT_HEIGHT);
  FormCreate(frmMain);
}

void TfrmProtocol::FormCreate(const QWidget& frmMain) {
  const QRect mainFrame = frmMain.frameGeometry();
  move(mainFrame.left(), mainFrame.top() + mainFrame.height());
  resize(mainFrame.width() - FrameExtra(*this).width(), height());
  Clear();
}

void TfrmProtocol::Add(const QString& sLine) {
  QScrollBar& vertical = *Memo1->verticalScrollBar();
  QScrollBar& horizontal = *Memo1->horizontalScrollBar();
  const bool bAtEnd = vertical.value() >= vertical.maximum();
  const int iSideways = horizontal.value();
  const bool bSelecting = Memo1->textCursor().hasSelection();
  Memo1->appendPlainText(QString::fromStdString(ReportLine(sLine.toStdString())));
  if (!bAtEnd) return;
  // The caret to the end, unless the user is selecting text to copy; the
  // newest line into view, without turning the view to its far end.
  if (!bSelecting) Memo1->moveCursor(QTextCursor::End);
  vertical.setValue(vertical.maximum());
  horizontal.setValue(iSideways);
}

void TfrmProtocol::Clear() { Memo1->clear(); }

void TfrmProtocol::closeEvent(QCloseEvent* event) { event->ignore(); }

QStringList TfrmProtocol::Lines() const {
  const QString text = Memo1->toPlainText();
  if (text.isEmpty()) return {};
  return text.split(QLatin1Char('\n'));
}

void TfrmProtocol::CopyReport() const {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(Lines().join(QLatin1Char('\n')) + '\n');
}

bool TfrmProtocol::SaveReport() {
  const QString sFile = FDialogs.SaveFile(QDir::homePath());
  if (sFile.isEmpty()) return false;
  QFile file(sFile);
  QByteArray text;
  // Text mode: the platform's line ends.
  for (const QString& sLine : Lines()) text += sLine.toUtf8() + '\n';
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) || file.write(text) != text.size() ||
      !file.flush()) {
    FDialogs.ShowError(QStringLiteral("The report could not be saved to \"%1\".\n%2")
                           .arg(QDir::toNativeSeparators(sFile), file.errorString()));
    return false;
  }
  return true;
}

void TfrmProtocol::ShowMenu(const QPoint& pos) {
  QMenu* menu = Memo1->createStandardContextMenu(pos);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  QAction* copy = menu->addAction(cCOPY_REPORT, this, &TfrmProtocol::CopyReport);
  copy->setObjectName(QStringLiteral("actCopyReport"));
  QAction* save = menu->addAction(cSAVE_REPORT, this, &TfrmProtocol::SaveReport);
  save->setObjectName(QStringLiteral("actSaveReport"));
  copy->setEnabled(!Memo1->document()->isEmpty());
  save->setEnabled(!Memo1->document()->isEmpty());
  menu->popup(Memo1->viewport()->mapToGlobal(pos));
}

int TfrmProtocol::WantedHeight() const { return FbLowered ? FiWantedHeight : height(); }

int TfrmProtocol::WantedFrameHeight() const { return WantedHeight() + FrameExtra(*this).height(); }

void TfrmProtocol::PlaceUnder(const QRect& rUnder, const QRect& rArea) {
  const QSize frame = FrameExtra(*this);
  QPoint pos(rUnder.left(), rUnder.top() + rUnder.height());
  // Its own height, or the user's, is kept until the screen has no room for
  // it; lowered, it gets that height back as soon as there is room again.
  const int iWanted = WantedHeight();
  int iHeight = iWanted;
  if (!rArea.isEmpty()) {
    // Lower, down to the least height, then moved up; sideways into the
    // area as well.
    const int iRoom = rArea.bottom() + 1 - pos.y() - frame.height();
    const int iLeast = std::min(std::max(cLEAST_CLIENT_HEIGHT, minimumSizeHint().height()), iWanted);
    iHeight = std::clamp(iRoom, iLeast, iWanted);
    pos.setY(std::min(pos.y(), rArea.bottom() + 1 - iHeight - frame.height()));
    pos.setX(std::clamp(pos.x(), rArea.left(), std::max(rArea.left(), rArea.right() + 1 - width() - frame.width())));
    pos.setY(std::max(pos.y(), rArea.top()));
  }
  FiWantedHeight = iWanted;
  FbLowered = iHeight < iWanted;
  if (height() != iHeight) resize(width(), iHeight);
  if (this->pos() != pos) move(pos);
}

}  // namespace vortel
