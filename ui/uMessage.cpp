#include "ui/uMessage.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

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

  // The height is the design's unless a text needs more lines; showMsg
  // sets it and the width.
  setFixedHeight(Design120(cDESIGN_CLIENT_HEIGHT));
  resize(Design120(cDESIGN_CLIENT_WIDTH), height());
  connect(Button1, &QPushButton::clicked, this, &TfrmMessage::Button1Click);
}

int TfrmMessage::MemoHeightFor(const QString& sText, int iClientWidth) const {
  // Laid out as the memo lays out its lines (its font, word wrap and
  // leading, the width inside its frame less the document's margins), and
  // measured as it decides whether all of them show: a margin above the
  // text, one below and a pixel.
  const int iFrame = Memo1->frameWidth();
  const qreal margin = Memo1->document()->documentMargin();
  const qreal lineWidth = iClientWidth - 2 * Design120(cMARGIN) - 2 * iFrame - 2 * margin;
  QTextOption option;
  option.setWrapMode(Memo1->wordWrapMode());
  int iLines = 0;
  for (const QString& sLine : sText.split(QLatin1Char('\n'))) {
    QTextLayout layout(sLine, Memo1->font());
    layout.setTextOption(option);
    qreal blockHeight = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLeadingIncluded(true);
      line.setLineWidth(std::max<qreal>(lineWidth, 1));
      blockHeight += line.height();
    }
    layout.endLayout();
    iLines += static_cast<int>(blockHeight);
  }
  return static_cast<int>(std::ceil(2 * margin)) + 1 + iLines + 2 * iFrame;
}

void TfrmMessage::showMsg(const QString& sMsg, int x, int y, int w, int h) {
  const QSize frame = FrameExtra(*this);
  const int iWidth = w - 2 * cINSET - frame.width();
  const QString sText = PlainLines(sMsg);
  // The design's height holds a result and a short second line. A longer
  // text (a failure with its reason) makes the window taller, upwards, so
  // that no line is cut off; the next message starts from the design again.
  const int iDesignMemo = Design120(cDESIGN_CLIENT_HEIGHT) - Design120(cPANEL_HEIGHT) - 2 * Design120(cMARGIN);
  setFixedHeight(Design120(cDESIGN_CLIENT_HEIGHT) + std::max(0, MemoHeightFor(sText, iWidth) - iDesignMemo));
  // Fixed, not just resized: a window manager then offers no maximise, and a
  // maximised window would ignore every later placement.
  setFixedSize(iWidth, height());
  // Over the lower part of the main window; a tall one on a small screen
  // stays on it.
  const QPoint place(x + cINSET, y + h - (height() + frame.height()) - cINSET);
  const QRect rArea = parentWidget() ? ScreenArea(*parentWidget()->window()) : QRect();
  move(KeptInside(QRect(place, size() + frame), rArea));
  Memo1->clear();
  Memo1->setPlainText(sText);
  Button1->setFocus();
  FDialogs.ShowModal(*this);
}

QString TfrmMessage::Text() const { return Memo1->toPlainText(); }

void TfrmMessage::Button1Click() { accept(); }

}  // namespace vortel
