#pragma once
// Delivery of worker notifications into the Qt event loop. The worker thread calls post(), which
// queues an event for this object and returns at once; the UI thread later handles the event and
// passes code and value on to the handler (the presenter).
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>

#include "comm/NotificationTarget.h"

namespace zol::app {

class NotificationEvent final : public QEvent {
public:
  NotificationEvent(std::int32_t code, std::int32_t value);
  static QEvent::Type EventType();

  std::int32_t Code() const { return code_; }
  std::int32_t Value() const { return value_; }

private:
  std::int32_t code_;
  std::int32_t value_;
};

class QtNotificationTarget final : public QObject, public INotificationTarget {
public:
  using Handler = std::function<void(std::int32_t code, std::int32_t value)>;

  // The handler runs on the thread that owns this object (the UI thread).
  explicit QtNotificationTarget(Handler handler, QObject* parent = nullptr);

  // Thread-safe and non-blocking; a notification that cannot be queued is dropped.
  void post(std::int32_t code, std::int32_t value) noexcept override;

protected:
  bool event(QEvent* event) override;

private:
  Handler handler_;
};

} // namespace zol::app
