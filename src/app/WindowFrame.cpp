#include "app/WindowFrame.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace zol::app {

QMargins FrameMargins(const QWidget& window) {
  const QWindow* native = window.windowHandle();
  if (native == nullptr) return {};
  return native->frameMargins();
}

QRect OuterGeometry(const QWidget& window) { return window.geometry().marginsAdded(FrameMargins(window)); }

void MoveOuterTo(QWidget& window, QPoint topLeft) {
  const QMargins frame = FrameMargins(window);
  // Placed by its inner geometry: Qt's own outer placement counts a frame it does not know yet as
  // none, and window managers then keep the inner corner where the outer one was meant to be.
  const QPoint inner = topLeft + QPoint(frame.left(), frame.top());
  if (QWindow* native = window.windowHandle(); native != nullptr && window.isVisible()) {
    if (native->position() != inner) native->setPosition(inner);
  } else {
    window.move(topLeft);
  }
}

void FrameWatch::Watch(QWidget& window) {
  QWindow* native = window.windowHandle();
  if (native == nullptr || native == watched_) return;
  if (watched_ != nullptr) watched_->removeEventFilter(this);
  native->installEventFilter(this);
  watched_ = native;
  connect(native, &QObject::destroyed, this, [this] { watched_ = nullptr; });
}

bool FrameWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
  case QEvent::Expose:
  case QEvent::Move:
  case QEvent::Resize:
    onFrame_();
    break;
  default:
    break;
  }
  return QObject::eventFilter(watched, event);
}

} // namespace zol::app
