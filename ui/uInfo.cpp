/*
 * Builds the firmware overview dialog once and refills it for each showing. Execute replaces the
 * rows, sets the height, lets SizeColumns derive the width from the new texts, and only then
 * places the window, because keeping it on the screen needs the final size.
 */
#include "ui/uInfo.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/uDesign.h"
#include "ui/uDialogs.h"
#include "frontend/uOverview.h"
#include "ui/uTexts.h"

namespace vortel {

namespace {

// Taken through Design120, which drops fractions: 318 becomes 254. The two extras at the end are
// added unscaled.
constexpr int cDESIGN_CLIENT_WIDTH = 318;
constexpr int cDESIGN_CLIENT_HEIGHT = 209;
constexpr int cPANEL_HEIGHT = 37;
constexpr int cBUTTON_LEFT = 13;
constexpr int cBUTTON_TOP = 7;
constexpr int cBUTTON_WIDTH = 98;
constexpr int cBUTTON_HEIGHT = 24;
constexpr int cFONT_HEIGHT = 14;
constexpr int cCOLUMN_EXTRA = 5;
constexpr int cWINDOW_EXTRA = 30;

}  // namespace

TfrmInfo::TfrmInfo(QWidget& frmMain, IDialogs& dialogs) : QDialog(&frmMain), FDialogs(dialogs) {
  setObjectName(QStringLiteral("frmInfo"));
  setWindowTitle(QStringLiteral("Overview"));
  setFont(SansFont(Design120(cFONT_HEIGHT)));

  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  QStringList captions;
  for (const std::string& caption : OverviewCaptions()) captions << QtText(caption);
  ListView1->setHeaderLabels(captions);
  ListView1->setRootIsDecorated(false);
  ListView1->setItemsExpandable(false);
  ListView1->setSortingEnabled(false);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->header()->setSectionsClickable(false);
  ListView1->header()->setSectionsMovable(false);
  ListView1->header()->setStretchLastSection(false);
  ListView1->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  auto* panel1 = new QWidget(this);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setFixedHeight(Design120(cPANEL_HEIGHT));
  Button1 = new QPushButton(QStringLiteral("OK"), panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(Design120(cBUTTON_LEFT), Design120(cBUTTON_TOP), Design120(cBUTTON_WIDTH),
                       Design120(cBUTTON_HEIGHT));
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ListView1, 1);
  layout->addWidget(panel1);
  resize(Design120(cDESIGN_CLIENT_WIDTH), Design120(cDESIGN_CLIENT_HEIGHT));
}

// The tree owns the item and appends it, so rows keep the order of the calls; clear() in Execute
// deletes them.
void TfrmInfo::AddRow(const TBl3FileHeader& h) {
  auto* item = new QTreeWidgetItem(ListView1);
  const TOverviewRow row = OverviewRow(h);
  for (std::size_t column = 0; column < row.size(); ++column)
    item->setText(static_cast<int>(column), QtText(row[column]));
}

void TfrmInfo::SizeColumns() {
  int iSum = 0;
  for (int i = 0; i < ListView1->columnCount(); ++i) {
    // Qt's fit takes the wider of the header and the contents.
    ListView1->resizeColumnToContents(i);
    ListView1->setColumnWidth(i, ListView1->columnWidth(i) + cCOLUMN_EXTRA);
    // Read back after setting, so the sum holds the widths in force: columns fitted to 60 and 80
    // count as 65 and 85, giving a client width of 180.
    iSum += ListView1->columnWidth(i);
  }
  resize(iSum + cWINDOW_EXTRA, height());
}

int TfrmInfo::Execute(int ALeft, int ATop, int /*AWidth*/, int AHeight) {
  ListView1->clear();
  for (const TBl3FileHeader& header : OverviewHeaders()) AddRow(header);
  const QSize frame = FrameExtra(*this);
  // AHeight includes the frame, but resize takes the size without it: 300 with a frame of 30
  // leaves 270.
  resize(width(), AHeight - frame.height());
  SizeColumns();
  // Over the main window, and on its screen even where that is small.
  const QRect rArea = parentWidget() ? ScreenArea(*parentWidget()->window()) : QRect();
  // Works on the outer rectangle, as move does: 400 wide at left 1700, on an area 1920 wide from
  // 0, goes to 1520.
  move(KeptInside(QRect(QPoint(ALeft, ATop), size() + frame), rArea));
  // Set anew each time, as the window is reused and the list may have had the focus.
  Button1->setFocus();
  return FDialogs.ShowModal(*this);
}

}  // namespace vortel
