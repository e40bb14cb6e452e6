#include "ui/uProtocol.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/uDesign.h"
#include "frontend/uNotifyText.h"

namespace vortel {

namespace {

// At 96 pixels per inch, as the window was laid out.
constexpr int cDESIGN_CLIENT_WIDTH = 454;
constexpr int cDESIGN_CLIENT_HEIGHT = 141;
constexpr int cFONT_HEIGHT = 10;

}  // namespace

TfrmProtocol::TfrmProtocol(QWidget& frmMain)
    // A title bar without buttons: the window can be moved and resized, not
    // closed; it lives as long as the program.
    : QWidget(&frmMain, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmProtocol"));
  setWindowTitle(QStringLiteral("Report"));
  // Showing it leaves the main window active, where the user works.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(SansFont(cFONT_HEIGHT));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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
  Memo1->appendPlainText(QString::fromStdString(ReportLine(sLine.toStdString())));
  Memo1->moveCursor(QTextCursor::End);
  Memo1->ensureCursorVisible();
}

void TfrmProtocol::Clear() { Memo1->clear(); }

void TfrmProtocol::closeEvent(QCloseEvent* event) { event->ignore(); }

QStringList TfrmProtocol::Lines() const {
  const QString text = Memo1->toPlainText();
  if (text.isEmpty()) return {};
  return text.split(QLatin1Char('\n'));
}

}  // namespace vortel
