#include "app/PortChangeNotifier.h"

#include <QSocketNotifier>
#include <utility>

namespace zol::app {

PortChangeNotifier::PortChangeNotifier(Lister lister, QObject* parent) : QObject(parent), lister_(std::move(lister)) {
  auto udev = std::make_unique<UdevMonitor>();
  if (udev->Open()) {
    udev_ = std::move(udev);
    notifier_ = std::make_unique<QSocketNotifier>(udev_->Fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
      if (udev_->ReadArrivalOrRemoval()) emit PortDeviceChanged();
    });
    return;
  }
  StartRescanTimer();
}

PortChangeNotifier::~PortChangeNotifier() = default;

bool PortChangeNotifier::UsesUdevEvents() const { return udev_ != nullptr; }

void PortChangeNotifier::StartRescanTimer() {
  if (lister_) last_ = lister_();
  timer_.setInterval(cRescanIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &PortChangeNotifier::Rescan);
  timer_.start();
}

void PortChangeNotifier::Rescan() {
  if (!lister_) return;
  auto now = lister_();
  if (now == last_) return;
  last_ = std::move(now);
  emit PortDeviceChanged();
}

} // namespace zol::app
