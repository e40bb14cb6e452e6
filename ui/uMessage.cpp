#include "ui/uMessage.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/uDesign.h"
#include "ui/uDialogs.h"
#include "ui/uStdDialogs.h"

namespace vortel {

namespace {

constexpr int cDESIGN_CLIENT_WIDTH = 435;
constexpr int cDESIGN_CLIENT_HEIGHT = 101;
constexpr int cPANEL_HEIGHT = 45;
constexpr int cBUTTON_WIDTH = 93;
constexpr int cBUTTON_HEIGHT = 39;
constexpr int cMARGIN = 3;
constexpr int cFONT_HEIGHT = 13;
// How far the window keeps inside the rectangle it is placed over.
constexpr int cINSET = 10;

}  // namespace

TfrmMessage::TfrmMessage(QWidget& frmMain, IDialogs& dialogs)
    : QDialog(&frmMain, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FDialogs(dialogs) {
  setObjectName(QStringLiteral("frmMessage"));
  setWindowTitle(QStringLiteral("Information"));
  setFont(SansFont(Design120(cFONT_HEIGHT)));

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setFocusPolicy(Qt::NoFocus);

  auto* panel1 = new QWidget(this);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setFixedHeight(Design120(cPANEL_HEIGHT));
  Button1 = new QPushButton(QStringLiteral("OK"), panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setFixedSize(Design120(cBUTTON_WIDTH), Design120(cBUTTON_HEIGHT));
  Button1->setDefault(true);
  auto* panelLayout = new QHBoxLayout(panel1);
  const int iMargin = Design120(cMARGIN);
  panelLayout->setContentsMargins(iMargin, iMargin, iMargin, iMargin);
  panelLayout->addWidget(Button1);
  panelLayout->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* memoBox = new QVBoxLayout;
  memoBox->setContentsMargins(iMargin, iMargin, iMargin, iMargin);
  memoBox->addWidget(Memo1);
  layout->addLayout(memoBox, 1);
  layout->addWidget(panel1);

  // The height is the design's and never changes; showMsg sets the width.
  setFixedHeight(Design120(cDESIGN_CLIENT_HEIGHT));
  resize(Design120(cDESIGN_CLIENT_WIDTH), height());
  connect(Button1, &QPushButton::clicked, this, &TfrmMessage::Button1Click);
}

void TfrmMessage::showMsg(const QString& sMsg, int x, int y, int w, int h) {
  const QSize frame = FrameExtra(*this);
  move(x + cINSET, y + h - (height() + frame.height()) - cINSET);
  // Fixed, not just resized: a window manager then offers no maximise, and a
  // maximised window would ignore every later placement.
  setFixedSize(w - 2 * cINSET - frame.width(), height());
  Memo1->clear();
  Memo1->setPlainText(PlainLines(sMsg));
  Button1->setFocus();
  FDialogs.ShowModal(*this);
}

QString TfrmMessage::Text() const { return Memo1->toPlainText(); }

void TfrmMessage::Button1Click() { accept(); }

}  // namespace vortel
