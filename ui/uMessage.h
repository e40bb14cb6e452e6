// The message window: one result or failure text at a time, modal, laid
// over the lower part of the main window. "OK" is the only way to close it.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace vortel {

class IDialogs;

class TfrmMessage : public QDialog {
  Q_OBJECT

 public:
  TfrmMessage(QWidget& frmMain, IDialogs& dialogs);

  // Shows sMsg modally, 10 pixels inside the left and right edges of the
  // rectangle x, y, w, h (the main window's outer one) with its bottom 10
  // pixels above the rectangle's; returns when "OK" closed it.
  void showMsg(const QString& sMsg, int x, int y, int w, int h);

  // The text shown, lines joined by LF.
  QString Text() const;

 public slots:
  void Button1Click();
  // Without a button for it, Escape and the close request do nothing.
  void reject() override {}

 private:
  // The memo's outer height that shows every line of sText at the window's
  // client width iClientWidth.
  int MemoHeightFor(const QString& sText, int iClientWidth) const;

  IDialogs& FDialogs;
  QPlainTextEdit* Memo1;
  QPushButton* Button1;
};

}  // namespace vortel
