/*
 * Every box goes through Record, which stores it and runs the test's hook before an answer is
 * taken from the queue, so the hook can still queue the answer for the box it is shown.
 */
#include "ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <utility>

namespace zol::test {

std::vector<ShownBox> ScriptedDialogs::BoxesOf(ShownBox::Kind kind) const {
  std::vector<ShownBox> out;
  for (const auto& b : boxes_)
    if (b.kind == kind) out.push_back(b);
  return out;
}

void ScriptedDialogs::Record(ShownBox box) {
  boxes_.push_back(box);
  // The hook gets the local box, not the element in boxes_, so it stays valid if the hook calls
  // ClearBoxes or opens another box.
  if (onShow_) onShow_(box);
}

bool ScriptedDialogs::Confirm(QWidget*, const QString& text) {
  Record({ShownBox::Kind::Confirm, QString::fromLatin1(gui::cConfirmCaption), text, {}});
  if (answers_.empty()) {
    ADD_FAILURE() << "unexpected confirmation box: " << text.toStdString();
    return false;
  }
  const bool yes = answers_.front();
  answers_.pop_front();
  return yes;
}

void ScriptedDialogs::Information(const QString& title, const QString& text, const QString& informative) {
  Record({ShownBox::Kind::Information, title, text, informative});
}

void ScriptedDialogs::Error(QWidget*, const QString& title, const QString& text) {
  Record({ShownBox::Kind::Error, title, text, {}});
}

QString ScriptedDialogs::OpenFile(QWidget*, const QString& dir) {
  lastDir_ = dir;
  Record({ShownBox::Kind::OpenFile, QString(), dir, {}});
  // Unlike in Confirm, an empty queue counts as cancelled and does not fail the test.
  if (files_.empty()) return {};
  QString file = files_.front();
  files_.pop_front();
  return file;
}

} // namespace zol::test
