// The report window: a time-stamped log of every step of a run. It sits
// under the main window, is shown only in the internal modes and still gets
// every line in normal mode. Nothing else keeps the lines; the user may copy
// them or save them to a file of their choice.
#pragma once

#include <QStringList>
#include <QWidget>

class QCloseEvent;
class QContextMenuEvent;
class QPlainTextEdit;

namespace vortel {

class IDialogs;

class TfrmProtocol : public QWidget {
  Q_OBJECT

 public:
  // Created hidden, under frmMain and as wide as it, with an empty report.
  TfrmProtocol(QWidget& frmMain, IDialogs& dialogs);

  // Appends "hh-nn-ss -> sLine". The newest line comes into view while the
  // view is at the end of the report; a view scrolled back to an earlier
  // line, or sideways, stays where the user put it.
  void Add(const QString& sLine);
  void Clear();

  // The report's lines, oldest first.
  QStringList Lines() const;

  // The whole report to the clipboard, one line each.
  void CopyReport() const;
  // The whole report into a file the user names; false when they cancelled
  // or it could not be written (then they are told why).
  bool SaveReport();

  // Places the window under rUnder (the main window's outer rectangle) as
  // the main window wants it, inside rArea (the free part of that window's
  // screen): lower when the screen has no room, moved up over rUnder's
  // lower edge when even that is not enough.
  void PlaceUnder(const QRect& rUnder, const QRect& rArea);
  // The outer height the window has where there is room for it.
  int WantedFrameHeight() const;

 protected:
  // Refused: the window has no close button and lives as long as the
  // program, but a window manager still offers Alt+F4 and its own button.
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate(const QWidget& frmMain);
  void ShowMenu(const QPoint& pos);

  IDialogs& FDialogs;
  QPlainTextEdit* Memo1;
  // The height inside the frame PlaceUnder comes back to once the screen
  // has room, while it is lowered; otherwise the window's own.
  int WantedHeight() const;
  int FiWantedHeight = 0;
  bool FbLowered = false;
};

}  // namespace vortel
