#pragma once
// The frame that the window manager puts around a top-level window. The frame's size is known only
// once the window manager has framed the window on the screen, some time after show(), and Qt tells
// no one when it arrives; QWidget::frameGeometry() keeps an older copy until the window is next
// moved or resized. The windows that are placed by their outer geometry read it here, fresh, and
// place themselves again when the frame may have arrived (FrameWatch).
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <functional>

class QWidget;

namespace zol::app {

// The frame around window as the platform knows it now; none before the window is framed (or on a
// platform without frames).
QMargins FrameMargins(const QWidget& window);
// The window's outer rectangle on the screen: its geometry with the frame around it.
QRect OuterGeometry(const QWidget& window);
// Moves window so that its outer top-left corner is at topLeft.
void MoveOuterTo(QWidget& window, QPoint topLeft);

// Calls onFrame whenever a top-level window's frame may have come or changed: its native window
// was exposed, moved or resized. Watch() may be called again each time the window is shown; it
// attaches once, as soon as the native window exists.
class FrameWatch final : public QObject {
public:
  explicit FrameWatch(std::function<void()> onFrame) : onFrame_(std::move(onFrame)) {}

  void Watch(QWidget& window);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::function<void()> onFrame_;
  QObject* watched_ = nullptr;
};

} // namespace zol::app
