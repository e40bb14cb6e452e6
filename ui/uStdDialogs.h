// The dialogs of the running program: Qt's message boxes with our fixed
// texts, Qt's file dialog, and the real modal loop.
#pragma once

#include "ui/uDialogs.h"

class QWidget;

namespace vortel {

class TStdDialogs : public IDialogs {
 public:
  bool Question(const QString& sText) override;
  QString OpenFile(const QString& sFolder) override;
  QString SaveFile(const QString& sFolder) override;
  int ShowModal(QDialog& window) override;
  void ShowMessageBox(const QString& sText) override;
  void ShowError(const QString& sText) override;
  void Beep() override;

 private:
  // The window the boxes belong to: the active one, if any.
  static QWidget* Owner();
};

// Our texts break lines with CR LF; Qt's text widgets want LF alone.
QString PlainLines(const QString& sText);

}  // namespace vortel
