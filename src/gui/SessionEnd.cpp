/*
 * Keeps a sleep hold and a shutdown reason while a run is active, and drops both in one release
 * step when the run stops or the guard is destroyed.
 */
#include "gui/SessionEnd.h"

#include <utility>

namespace zol::gui {

std::string SessionEndReason(const std::string& port) {
  return "Firmware update in progress on " + port + ". Do not switch off.";
}

SessionEndGuard::SessionEndGuard(std::unique_ptr<IShutdownBlock> block, platform::ISleepBackend& sleep)
    : block_(std::move(block)), sleep_(sleep) {}

SessionEndGuard::~SessionEndGuard() { Release(); }

void SessionEndGuard::SetRunning(bool running, const std::string& port) {
  if (!running) {
    Release();
    return;
  }
  if (!awake_) awake_.emplace(sleep_);
  const std::string reason = SessionEndReason(port);
  if (running_ && reason == reason_) return;
  running_ = true;
  reason_ = reason;
  // The flag stays set if a later Create for a new port is refused, so Release still destroys the
  // earlier reason.
  if (block_ && block_->Create(reason_)) reasonShown_ = true;
}

void SessionEndGuard::Release() {
  if (reasonShown_ && block_) block_->Destroy();
  reasonShown_ = false;
  awake_.reset();
  reason_.clear();
  running_ = false;
}

std::optional<bool> SessionEndGuard::SessionEndAnswer() const {
  if (running_) return false;
  return std::nullopt;
}

} // namespace zol::gui
