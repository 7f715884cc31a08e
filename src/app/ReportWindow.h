#pragma once
// TfrmProtocol, the "Report" window: a running, time-stamped log of one update. It sits directly
// under the main window, as wide as it, and cannot be closed by the user (the program closes it
// when it ends). It is shown only in internal mode; lines are added in either mode.
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "app/WindowFrame.h"

namespace zol::app {

class TfrmProtocol final : public QWidget {
  Q_OBJECT

public:
  // Places itself under mainWindow, starts empty and is visible exactly in internal mode
  // (giInternLevel > 0). mainWindow becomes the parent, so the report goes with it.
  explicit TfrmProtocol(QWidget& mainWindow);

  // Appends "hh-nn-ss -> " + line and scrolls so that it is visible.
  void Add(const QString& sLine);
  // Removes all lines.
  void Clear();

  // Moves the window under the main window (its outer top-left corner at the main window's outer
  // bottom-left corner) unless it is there already; the size stays.
  void FollowMainWindow();

  QPlainTextEdit& Memo() { return memo_; }

  static constexpr int cInitialHeight = 300;

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  // The first place counts both windows' frames, which come from the window manager after both
  // windows are on the screen: until both are known, the window is placed again whenever either
  // window is exposed, moved or resized.
  void PlaceWhileFraming();

  QWidget& main_;
  bool framing_ = true;
  FrameWatch ownFrame_{[this] { PlaceWhileFraming(); }};
  FrameWatch mainFrame_{[this] { PlaceWhileFraming(); }};
  QPlainTextEdit memo_;
  QVBoxLayout layout_;
};

} // namespace zol::app
