#pragma once
// The bench's boxes: the updater's, except that a question's default button is "No". A bench
// question is about stopping or starting runs on many units at once; a stray Enter must not cancel
// updates and leave units half-programmed.
#include "gui/Dialogs.h"

namespace zol::bench {

class TBenchDialogs final : public gui::IDialogs {
public:
  // Captioned "Confirm" with "Yes" and "No"; "No" is the default and the Escape button.
  bool Confirm(QWidget* parent, const QString& text) override;
  void Information(const QString& title, const QString& text) override { boxes_.Information(title, text); }
  void Error(QWidget* parent, const QString& title, const QString& text) override { boxes_.Error(parent, title, text); }
  QString OpenFile(QWidget* parent, const QString& dir) override { return boxes_.OpenFile(parent, dir); }

private:
  gui::TQtDialogs boxes_;
};

} // namespace zol::bench
