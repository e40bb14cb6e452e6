#include "ui/uStdDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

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
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

QString TStdDialogs::OpenFile(const QString& sFolder) { return QFileDialog::getOpenFileName(Owner(), {}, sFolder); }

int TStdDialogs::ShowModal(QDialog& window) { return window.exec(); }

void TStdDialogs::ShowMessageBox(const QString& sText) {
  QMessageBox::information(Owner(), cAPPLICATION_TITLE, PlainLines(sText));
}

void TStdDialogs::ShowError(const QString& sText) {
  QMessageBox::critical(Owner(), cAPPLICATION_TITLE, PlainLines(sText));
}

void TStdDialogs::Beep() { QApplication::beep(); }

}  // namespace vortel
