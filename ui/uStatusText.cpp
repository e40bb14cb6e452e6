#include "ui/uStatusText.h"

#include <QPainter>
#include <QStyle>

namespace vortel {

TStatusText::TStatusText(QWidget* parent) : QLabel(parent) {
  // As wide as the bar gives, never wider because of a long text.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
}

QString TStatusText::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TStatusText::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(),
                        static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

}  // namespace vortel
