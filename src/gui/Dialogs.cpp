#include "gui/Dialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace zol::gui {

namespace {

// An information box that places itself in the middle of the screen once its final size is known
// (QMessageBox settles its size only while it is being shown).
class CentredBox final : public QMessageBox {
public:
  using QMessageBox::QMessageBox;

protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
};

// The fixed texts use Windows line ends; a box shows them as plain line breaks.
QString BoxText(const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

} // namespace

std::unique_ptr<QMessageBox> MakeConfirmBox(QWidget* parent, const QString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QString::fromLatin1(cConfirmCaption), BoxText(text),
                                           QMessageBox::NoButton, parent);
  box->addButton(QString::fromLatin1(cYesText), QMessageBox::YesRole);
  QPushButton* no = box->addButton(QString::fromLatin1(cNoText), QMessageBox::NoRole);
  // A stray Enter must not abandon a run half-way or continue without saving the measurements.
  box->setDefaultButton(no);
  box->setEscapeButton(no);
  return box;
}

bool QtDialogs::Confirm(QWidget* parent, const QString& text) {
  const std::unique_ptr<QMessageBox> box = MakeConfirmBox(parent, text);
  box->exec();
  QAbstractButton* clicked = box->clickedButton();
  return clicked != nullptr && box->buttonRole(clicked) == QMessageBox::YesRole;
}

void QtDialogs::Information(const QString& title, const QString& text, const QString& informative) {
  CentredBox box(QMessageBox::Information, title, BoxText(text), QMessageBox::NoButton, nullptr);
  // The texts name ports and programs as they are called, which may look like markup.
  box.setTextFormat(Qt::PlainText);
  if (!informative.isEmpty()) {
    box.setInformativeText(BoxText(informative));
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      label->setTextFormat(Qt::PlainText);
  }
  QPushButton* ok = box.addButton(QString::fromLatin1(cOkText), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

void QtDialogs::Error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, BoxText(text), QMessageBox::NoButton, parent);
  QPushButton* ok = box.addButton(QString::fromLatin1(cOkText), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

QString QtDialogs::OpenFile(QWidget* parent, const QString& dir) {
  return QFileDialog::getOpenFileName(parent, QString(), dir);
}

} // namespace zol::gui
