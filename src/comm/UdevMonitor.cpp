/*
 * Listens for tty device events over a udev netlink monitor when built with libudev; otherwise the
 * same methods report failure. After a successful Open(), the caller waits on Fd() and takes one
 * event per ReadArrivalOrRemoval() call.
 */
#include "comm/UdevMonitor.h"

#ifdef ZOL_HAVE_LIBUDEV
#include <libudev.h>
#include <unistd.h>

#include <cstring>
#endif

namespace zol {

#ifdef ZOL_HAVE_LIBUDEV

struct UdevMonitor::Impl {
  struct UdevFree {
    void operator()(udev* u) const { udev_unref(u); }
  };
  struct MonitorFree {
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  };
  struct DeviceFree {
    void operator()(udev_device* d) const { udev_device_unref(d); }
  };
  // Declared before the monitor, so it is destroyed after it.
  std::unique_ptr<udev, UdevFree> context;
  std::unique_ptr<udev_monitor, MonitorFree> monitor;
};

bool UdevMonitor::Open() {
  // Without a running udev daemon no "udev" events are ever sent.
  if (::access("/run/udev/control", F_OK) != 0) return false;
  // Built aside and moved into place only when complete: a failed step frees it and leaves impl_
  // as it was.
  auto impl = std::make_unique<Impl>();
  impl->context.reset(udev_new());
  if (!impl->context) return false;
  impl->monitor.reset(udev_monitor_new_from_netlink(impl->context.get(), "udev"));
  if (!impl->monitor) return false;
  // Set before receiving starts, so other subsystems' events are filtered out from the beginning;
  // the null devtype matches any.
  if (udev_monitor_filter_add_match_subsystem_devtype(impl->monitor.get(), "tty", nullptr) < 0) return false;
  if (udev_monitor_enable_receiving(impl->monitor.get()) < 0) return false;
  if (udev_monitor_get_fd(impl->monitor.get()) < 0) return false;
  impl_ = std::move(impl);
  return true;
}

int UdevMonitor::Fd() const { return impl_ ? udev_monitor_get_fd(impl_->monitor.get()) : -1; }

bool UdevMonitor::ReadArrivalOrRemoval() {
  if (!impl_) return false;
  const std::unique_ptr<udev_device, Impl::DeviceFree> device(udev_monitor_receive_device(impl_->monitor.get()));
  if (!device) return false;
  const char* action = udev_device_get_action(device.get());
  // Other actions, such as "change", are consumed too but give false, so false does not mean the
  // queue is empty.
  return action != nullptr && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0);
}

#else

struct UdevMonitor::Impl {};

bool UdevMonitor::Open() { return false; }
int UdevMonitor::Fd() const { return -1; }
bool UdevMonitor::ReadArrivalOrRemoval() { return false; }

#endif

// Defined here because unique_ptr needs the complete Impl to delete it.
UdevMonitor::UdevMonitor() = default;
UdevMonitor::~UdevMonitor() = default;

} // namespace zol
