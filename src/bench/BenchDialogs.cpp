/*
 * Asks the bench's questions in a message box built anew for each call.
 */
#include "bench/BenchDialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace zol::bench {

bool TBenchDialogs::Confirm(QWidget* parent, const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(gui::cConfirmCaption), shown, QMessageBox::NoButton,
                  parent);
  QPushButton* yes = box.addButton(QString::fromLatin1(gui::cYesText), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QString::fromLatin1(gui::cNoText), QMessageBox::NoRole);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  // Compared by the button itself, so "No", Escape and closing the box all come back as false.
  return box.clickedButton() == yes;
}

} // namespace zol::bench
