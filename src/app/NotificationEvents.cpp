#include "app/NotificationEvents.h"

#include <QCoreApplication>
#include <memory>
#include <utility>

namespace zol::app {

NotificationEvent::NotificationEvent(std::int32_t code, std::int32_t value)
    : QEvent(EventType()), code_(code), value_(value) {}

QEvent::Type NotificationEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QtNotificationTarget::QtNotificationTarget(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

void QtNotificationTarget::post(std::int32_t code, std::int32_t value) noexcept {
  try {
    auto event = std::make_unique<NotificationEvent>(code, value);
    // The queue takes ownership of the event.
    QCoreApplication::postEvent(this, event.release());
  } catch (...) {
    // Out of memory: the notification is lost, as a failed post is.
  }
}

bool QtNotificationTarget::event(QEvent* event) {
  if (event->type() == NotificationEvent::EventType()) {
    const auto* n = static_cast<NotificationEvent*>(event);
    if (handler_) handler_(n->Code(), n->Value());
    return true;
  }
  return QObject::event(event);
}

} // namespace zol::app
