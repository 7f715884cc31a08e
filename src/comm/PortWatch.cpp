/*
 * Turns wake-ups into change reports: Next() sleeps in the waiter, lists the ports afresh and
 * returns a list only when it differs from last_. An event merely shortens the wait.
 */
#include "comm/PortWatch.h"

#include <algorithm>
#include <utility>

namespace zol {

PortWatch::PortWatch(Settings settings) : settings_(std::move(settings)) {
  if (settings_.deviceEvents) {
    auto udev = std::make_unique<UdevMonitor>();
    if (udev->Open()) udev_ = std::move(udev);
  }
  // Without an open monitor the descriptor is -1, and the POSIX waiter then wakes only for the
  // interval or Stop().
  waiter_ = MakeWaiter(udev_ ? udev_->Fd() : -1, settings_.deviceEvents);
}

PortWatch::~PortWatch() = default;

std::vector<PresentPort> PortWatch::Look() const {
  std::vector<PresentPort> ports;
  if (!settings_.lister) return ports;
  for (auto& path : settings_.lister()) {
    // Must come before path is moved from.
    std::string token = PortToken(path);
    ports.push_back({std::move(path), std::move(token)});
  }
  return ports;
}

std::optional<std::vector<PresentPort>> PortWatch::Next() {
  for (;;) {
    if (last_) {
      const IWaiter::Wake wake = waiter_->Wait(settings_.rescanInterval);
      if (wake == IWaiter::Wake::Stopped) return std::nullopt;
      // Take the event off the monitor; whatever it was, the ports are looked at again.
      if (wake == IWaiter::Wake::Event && udev_) udev_->ReadArrivalOrRemoval();
    }
    auto now = Look();
    // The comparison is by position, so the same ports in another order count as a change.
    if (last_ && now == *last_) continue;
    last_ = now;
    return now;
  }
}

void PortWatch::Stop() { waiter_->Stop(); }

} // namespace zol
