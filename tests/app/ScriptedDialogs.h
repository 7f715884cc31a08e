#pragma once
// Boxes for window tests: records every box shown (with what the status bar and the report showed
// at that moment) and answers the confirmation questions and the open-file dialog from queues that
// the test fills beforehand.
#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "gui/Dialogs.h"

namespace zol::test {

struct ShownBox {
  enum class Kind { Confirm, Information, Error, OpenFile };
  Kind kind = Kind::Information;
  QString title;
  QString text;
  QString informative; // an information box's informative text under text
};

class ScriptedDialogs final : public gui::IDialogs {
public:
  // Answer of the next confirmation box (true = "Yes"). An unexpected box answers "No" and fails
  // the test.
  void SetNextAnswer(bool yes) { answers_.push_back(yes); }
  // File picked in the next open-file dialog (empty = cancelled).
  void SetNextFile(const QString& file) { files_.push_back(file); }
  // Called while a box is "open", before it returns.
  void SetOnShow(std::function<void(const ShownBox&)> fn) { onShow_ = std::move(fn); }

  const std::vector<ShownBox>& Boxes() const { return boxes_; }
  std::vector<ShownBox> BoxesOf(ShownBox::Kind kind) const;
  QString LastOpenDir() const { return lastDir_; }
  void ClearBoxes() { boxes_.clear(); }

  bool Confirm(QWidget* parent, const QString& text) override;
  void Information(const QString& title, const QString& text, const QString& informative) override;
  void Error(QWidget* parent, const QString& title, const QString& text) override;
  QString OpenFile(QWidget* parent, const QString& dir) override;

private:
  void Record(ShownBox box);

  std::deque<bool> answers_;
  std::deque<QString> files_;
  std::vector<ShownBox> boxes_;
  std::function<void(const ShownBox&)> onShow_;
  QString lastDir_;
};

} // namespace zol::test
