// The status bar's one panel: the full text, shown with an ellipsis where it
// is cut, never cut through a letter. The full text is also its hint.
#pragma once

#include <QLabel>
#include <QString>

namespace vortel {

class TStatusText : public QLabel {
  Q_OBJECT

 public:
  explicit TStatusText(QWidget* parent = nullptr);

  // The text as it shows at the panel's width now.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vortel
