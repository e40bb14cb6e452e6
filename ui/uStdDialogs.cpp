#include "ui/uStdDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include <functional>

#include "frontend/uQuestions.h"
#include "ui/uTexts.h"

namespace vortel {

namespace {

const QString cQUESTION_CAPTION = QStringLiteral("Confirm");
const QString cYES = QStringLiteral("Yes");
const QString cNO = QStringLiteral("No");

}  // namespace

QString PlainLines(const QString& sText) {
  QString text = sText;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

QWidget* TStdDialogs::Owner() { return QApplication::activeWindow(); }

bool TStdDialogs::Question(const QString& sText) {
  // Our own buttons, so that the texts are exactly "Yes" and "No" whatever
  // language Qt would use, and without accelerator marks.
  QMessageBox box(QMessageBox::Question, cQUESTION_CAPTION, PlainLines(sText), QMessageBox::NoButton, Owner());
  QPushButton* yes = box.addButton(cYES, QMessageBox::YesRole);
  QPushButton* no = box.addButton(cNO, QMessageBox::NoRole);
  box.setDefaultButton(QuestionDefaultsToNo(sText.toStdString()) ? no : yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

namespace {

// Qt's file dialog stores its history in the user's settings ("QtProject")
// when it closes. This program writes no files of its own: while the dialog
// lives, those settings lie under the program file, where no folder can be
// made, so nothing is read or written; then they point back where Qt keeps
// them.
QString WithoutDialogSettings(const std::function<QString()>& fnDialog) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QCoreApplication::applicationFilePath() + QStringLiteral("/settings"));
  QString sFile = fnDialog();
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  return sFile;
}

}  // namespace

QString TStdDialogs::OpenFile(const QString& sFolder) {
  return WithoutDialogSettings([&] { return QFileDialog::getOpenFileName(Owner(), {}, sFolder); });
}

QString TStdDialogs::SaveFile(const QString& sFolder) {
  return WithoutDialogSettings([&] { return QFileDialog::getSaveFileName(Owner(), {}, sFolder); });
}

int TStdDialogs::ShowModal(QDialog& window) { return window.exec(); }

void TStdDialogs::ShowMessageBox(const QString& sText) {
  QMessageBox::information(Owner(), cAPPLICATION_TITLE, PlainLines(sText));
}

void TStdDialogs::ShowError(const QString& sText) {
  QMessageBox::critical(Owner(), cAPPLICATION_TITLE, PlainLines(sText));
}

void TStdDialogs::Beep() { QApplication::beep(); }

}  // namespace vortel
