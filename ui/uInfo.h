// The firmware overview window: one row for each image the program can send
// (the loaded file while it is the selected source, then the built-in
// images, newest first), with class, version, platform, print, date and
// boot loader. Modal; it only informs.
#pragma once

#include <QDialog>

#include "firmware/uFWVersions.h"

class QPushButton;
class QTreeWidget;

namespace vortel {

class IDialogs;

class TfrmInfo : public QDialog {
  Q_OBJECT

 public:
  TfrmInfo(QWidget& frmMain, IDialogs& dialogs);

  // Fills the list, places the window at ALeft, ATop with the outer height
  // AHeight, makes it as wide as its columns and shows it modally. AWidth is
  // not used: the columns decide the width.
  int Execute(int ALeft, int ATop, int AWidth, int AHeight);

  QTreeWidget& ListView() { return *ListView1; }

 private:
  void AddRow(const TBl3FileHeader& header);
  // Each column as wide as the wider of its header and its contents, plus 5;
  // the window's client width is the sum plus 30.
  void SizeColumns();

  IDialogs& FDialogs;
  QTreeWidget* ListView1;
  QPushButton* Button1;
};

}  // namespace vortel
