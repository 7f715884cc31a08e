#include "ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <utility>

namespace zol::test {

std::vector<TShownBox> TScriptedDialogs::BoxesOf(TShownBox::Kind kind) const {
  std::vector<TShownBox> out;
  for (const auto& b : boxes_)
    if (b.kind == kind) out.push_back(b);
  return out;
}

void TScriptedDialogs::Record(TShownBox box) {
  boxes_.push_back(box);
  if (onShow_) onShow_(box);
}

bool TScriptedDialogs::Confirm(QWidget*, const QString& text) {
  Record({TShownBox::Kind::Confirm, QString::fromLatin1(gui::cConfirmCaption), text});
  if (answers_.empty()) {
    ADD_FAILURE() << "unexpected confirmation box: " << text.toStdString();
    return false;
  }
  const bool yes = answers_.front();
  answers_.pop_front();
  return yes;
}

void TScriptedDialogs::Information(const QString& title, const QString& text) {
  Record({TShownBox::Kind::Information, title, text});
}

void TScriptedDialogs::Error(QWidget*, const QString& title, const QString& text) {
  Record({TShownBox::Kind::Error, title, text});
}

QString TScriptedDialogs::OpenFile(QWidget*, const QString& dir) {
  lastDir_ = dir;
  Record({TShownBox::Kind::OpenFile, QString(), dir});
  if (files_.empty()) return {};
  QString file = files_.front();
  files_.pop_front();
  return file;
}

} // namespace zol::test
