/*
 * Carries a code and value pair from any thread to a handler: post() queues the pair as an event,
 * and event() later unpacks it in the thread the target lives in.
 */
#include "app/NotificationEvents.h"

#include <QCoreApplication>
#include <memory>
#include <utility>

namespace zol::app {

TNotificationEvent::TNotificationEvent(std::int32_t code, std::int32_t value)
    : QEvent(EventType()), code_(code), value_(value) {}

QEvent::Type TNotificationEvent::EventType() {
  // Registered once, on first use: another registration would return a different number, and
  // event() would not recognise what post() queued.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

TQtNotificationTarget::TQtNotificationTarget(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

void TQtNotificationTarget::post(std::int32_t code, std::int32_t value) noexcept {
  try {
    auto event = std::make_unique<TNotificationEvent>(code, value);
    // The queue takes ownership of the event.
    QCoreApplication::postEvent(this, event.release());
  } catch (...) {
    // Out of memory: the notification is lost, as a failed post is.
  }
}

bool TQtNotificationTarget::event(QEvent* event) {
  if (event->type() == TNotificationEvent::EventType()) {
    const auto* n = static_cast<TNotificationEvent*>(event);
    // With an empty handler the pair is dropped, yet the event still counts as handled.
    if (handler_) handler_(n->Code(), n->Value());
    return true;
  }
  return QObject::event(event);
}

} // namespace zol::app
