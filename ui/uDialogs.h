// What the windows ask of the user, behind one interface: the questions,
// the file dialog, the modal windows, the standard boxes and the beep. The
// program installs TStdDialogs; tests install their own answers.
#pragma once

#include <QString>

class QDialog;

namespace vortel {

class IDialogs {
 public:
  virtual ~IDialogs() = default;

  // A modal question with the caption "Confirm" and exactly the buttons
  // "Yes" and "No"; true only for "Yes".
  virtual bool Question(const QString& sText) = 0;
  // The file-open dialog, starting in sFolder, without a file-type filter:
  // the chosen file's full name, or empty when the user cancelled.
  virtual QString OpenFile(const QString& sFolder) = 0;
  // The file-save dialog, starting in sFolder: the full name the user gave
  // (an existing file only after they agreed to replace it), or empty when
  // they cancelled.
  virtual QString SaveFile(const QString& sFolder) = 0;
  // Shows one of our windows modally; returns its result once it is closed.
  virtual int ShowModal(QDialog& window) = 0;
  // The toolkit's standard message box with an OK button.
  virtual void ShowMessageBox(const QString& sText) = 0;
  // The toolkit's standard error box, for an error no window handles.
  virtual void ShowError(const QString& sText) = 0;
  // The system's default beep.
  virtual void Beep() = 0;
};

}  // namespace vortel
