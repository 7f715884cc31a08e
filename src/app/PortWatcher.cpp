#include "app/PortWatcher.h"

#include <QSocketNotifier>
#include <cstring>
#include <utility>

#ifdef ZOL_HAVE_LIBUDEV
#include <libudev.h>
#include <unistd.h>
#endif

namespace zol::app {

#ifdef ZOL_HAVE_LIBUDEV

struct TPortWatcher::TUdev {
  struct UdevFree {
    void operator()(udev* u) const { udev_unref(u); }
  };
  struct MonitorFree {
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  };
  struct DeviceFree {
    void operator()(udev_device* d) const { udev_device_unref(d); }
  };

  std::unique_ptr<udev, UdevFree> context;
  std::unique_ptr<udev_monitor, MonitorFree> monitor;
  std::unique_ptr<QSocketNotifier> notifier;

  // Sets up the monitor; false when udev events cannot be had (no daemon, no netlink access).
  bool Open() {
    // Without a running udev daemon no "udev" events are ever sent.
    if (::access("/run/udev/control", F_OK) != 0) return false;
    context.reset(udev_new());
    if (!context) return false;
    monitor.reset(udev_monitor_new_from_netlink(context.get(), "udev"));
    if (!monitor) return false;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr) < 0) return false;
    if (udev_monitor_enable_receiving(monitor.get()) < 0) return false;
    return udev_monitor_get_fd(monitor.get()) >= 0;
  }

  // Reads one event; true for a device that arrived or was removed.
  bool ReadArrivalOrRemoval() {
    const std::unique_ptr<udev_device, DeviceFree> device(udev_monitor_receive_device(monitor.get()));
    if (!device) return false;
    const char* action = udev_device_get_action(device.get());
    return action != nullptr && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0);
  }
};

#else

struct TPortWatcher::TUdev {
  bool Open() { return false; }
};

#endif

TPortWatcher::TPortWatcher(Lister lister, QObject* parent) : QObject(parent), lister_(std::move(lister)) {
  auto u = std::make_unique<TUdev>();
  if (u->Open()) {
    udev_ = std::move(u);
#ifdef ZOL_HAVE_LIBUDEV
    udev_->notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(udev_->monitor.get()),
                                                        QSocketNotifier::Read);
    connect(udev_->notifier.get(), &QSocketNotifier::activated, this, [this] {
      if (udev_->ReadArrivalOrRemoval()) emit PortDeviceChanged();
    });
#endif
    return;
  }
  StartRescanTimer();
}

// Members go in reverse order, so the notifier ends before the monitor whose descriptor it
// watches.
TPortWatcher::~TPortWatcher() = default;

bool TPortWatcher::UsesUdevEvents() const { return udev_ != nullptr; }

void TPortWatcher::StartRescanTimer() {
  // The first list is the baseline: ports present at the start raise no signal.
  if (lister_) last_ = lister_();
  timer_.setInterval(cRescanIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &TPortWatcher::Rescan);
  timer_.start();
}

void TPortWatcher::Rescan() {
  if (!lister_) return;
  auto now = lister_();
  if (now == last_) return;
  last_ = std::move(now);
  emit PortDeviceChanged();
}

} // namespace zol::app
