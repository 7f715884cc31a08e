#pragma once
// The modal boxes and the open-file dialog of the updater behind one small interface, so the
// windows can be driven by tests that answer the boxes themselves.
#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace zol::gui {

class IDialogs {
public:
  virtual ~IDialogs() = default;
  // Confirmation box captioned "Confirm" with the buttons "Yes" and "No"; true only for "Yes".
  // Every question asked this way is one whose "Yes" gives something up (a run half-way, the
  // logger's measurements), so "No" is the answer of Enter and Escape.
  virtual bool Confirm(QWidget* parent, const QString& text) = 0;
  // Information box with one "OK" button, captioned title, centred on the screen, showing text and,
  // under it in the box's informative text, informative (none when empty). Both are shown as plain
  // text. Returns when the user has closed it.
  virtual void Information(const QString& title, const QString& text, const QString& informative) = 0;
  // Error box with one "OK" button, captioned title.
  virtual void Error(QWidget* parent, const QString& title, const QString& text) = 0;
  // Open-file dialog starting in dir, without a file-type filter. Empty when cancelled.
  virtual QString OpenFile(QWidget* parent, const QString& dir) = 0;
};

// The real boxes (QMessageBox, QFileDialog) with fixed English texts.
class QtDialogs final : public IDialogs {
public:
  bool Confirm(QWidget* parent, const QString& text) override;
  void Information(const QString& title, const QString& text, const QString& informative) override;
  void Error(QWidget* parent, const QString& title, const QString& text) override;
  QString OpenFile(QWidget* parent, const QString& dir) override;
};

// The box QtDialogs::Confirm shows: caption "Confirm", the question, the buttons "Yes" and "No",
// "No" the default and the escape button.
std::unique_ptr<QMessageBox> MakeConfirmBox(QWidget* parent, const QString& text);

// The caption and button texts of the confirmation boxes; the same whatever the system language.
inline constexpr const char* cConfirmCaption = "Confirm";
inline constexpr const char* cYesText = "Yes";
inline constexpr const char* cNoText = "No";
inline constexpr const char* cOkText = "OK";

} // namespace zol::gui
