/*
 * Turns wake-ups from a waiter into reports of changed ports: each wake leads to a fresh look,
 * which is compared with the last set returned.
 */
#include "comm/PortWatch.h"

#include <algorithm>
#include <utility>

namespace zol {

TPortWatch::TPortWatch(TSettings settings) : settings_(std::move(settings)) {
  if (settings_.deviceEvents) {
    auto udev = std::make_unique<TUdevMonitor>();
    // A monitor that fails to open is dropped, so the waiter gets -1 for its descriptor.
    if (udev->Open()) udev_ = std::move(udev);
  }
  waiter_ = MakeWaiter(udev_ ? udev_->Fd() : -1, settings_.deviceEvents);
}

TPortWatch::~TPortWatch() = default;

std::vector<TPresentPort> TPortWatch::Look() const {
  std::vector<TPresentPort> ports;
  if (!settings_.lister) return ports;
  for (auto& path : settings_.lister()) {
    std::string token = PortToken(path);
    ports.push_back({std::move(path), std::move(token)});
  }
  return ports;
}

std::optional<std::vector<TPresentPort>> TPortWatch::Next() {
  for (;;) {
    // Unset only before the first look, which therefore reports without waiting, even an empty
    // list.
    if (last_) {
      const TWaiter::TWake wake = waiter_->Wait(settings_.rescanInterval);
      if (wake == TWaiter::TWake::Stopped) return std::nullopt;
      // Take the event off the monitor; whatever it was, the ports are looked at again.
      if (wake == TWaiter::TWake::Event && udev_) udev_->ReadArrivalOrRemoval();
    }
    auto now = Look();
    // An event that changed no path or token goes back to waiting, with a full new interval.
    if (last_ && now == *last_) continue;
    last_ = now;
    return now;
  }
}

void TPortWatch::Stop() { waiter_->Stop(); }

} // namespace zol
