// The report window: a time-stamped log of every step of a run. It sits
// under the main window, is shown only in the internal modes and still gets
// every line in normal mode. Nothing else keeps the lines.
#pragma once

#include <QStringList>
#include <QWidget>

class QCloseEvent;
class QPlainTextEdit;

namespace vortel {

class TfrmProtocol : public QWidget {
  Q_OBJECT

 public:
  // Created hidden, under frmMain and as wide as it, with an empty report.
  explicit TfrmProtocol(QWidget& frmMain);

  // Appends "hh-nn-ss -> sLine" and keeps the newest line in view.
  void Add(const QString& sLine);
  void Clear();

  // The report's lines, oldest first.
  QStringList Lines() const;

 protected:
  // Refused: the window has no close button and lives as long as the
  // program, but a window manager still offers Alt+F4 and its own button.
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate(const QWidget& frmMain);

  QPlainTextEdit* Memo1;
};

}  // namespace vortel
