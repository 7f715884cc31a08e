/*
 * Records posts and lets other threads wait for them. A post runs the hook and the probe first,
 * then appends to the list, counts finals and wakes the waiters; the other methods read or change
 * that state under the same mutex.
 */
#include "support/RecordingTarget.h"

#include "comm/Notifications.h"

namespace zol::test {

std::ostream& operator<<(std::ostream& os, const Notification& n) {
  return os << '{' << n.code << ", " << n.value << '}';
}

bool IsFinal(std::int32_t code) { return code == cNT_DONE || code == cNT_ERROR || code == cNT_REPEAT; }

void RecordingTarget::post(std::int32_t code, std::int32_t value) noexcept {
  const Notification n{code, value};
  std::function<void(const Notification&)> hook;
  std::function<bool()> probe;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called without it, so a hook or probe may itself call methods such
    // as Snapshot without a deadlock.
    hook = onPost_;
    probe = probe_;
  }
  // post is noexcept, so an exception that got out would end the process; the notification is
  // recorded even if the hook throws.
  try {
    if (hook) hook(n);
  } catch (...) {
  }
  std::optional<bool> probed;
  if (IsFinal(code) && probe) {
    try {
      probed = probe();
    } catch (...) {
      probed = false;
    }
  }
  {
    std::lock_guard lock(mutex_);
    list_.push_back(n);
    if (IsFinal(code)) {
      ++finals_;
      // Tests whether a probe ran, not its answer, so false is stored too. Set under the same lock
      // as finals_, so a woken waiter finds both.
      if (probed) probeResult_ = probed;
    }
  }
  changed_.notify_all();
}

std::vector<Notification> RecordingTarget::WaitFinal(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return finals_ > 0; });
  return list_;
}

bool RecordingTarget::WaitCount(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return list_.size() >= count; });
}

std::vector<Notification> RecordingTarget::Snapshot() const {
  std::lock_guard lock(mutex_);
  return list_;
}

bool RecordingTarget::HasFinal() const {
  std::lock_guard lock(mutex_);
  return finals_ > 0;
}

std::size_t RecordingTarget::FinalCount() const {
  std::lock_guard lock(mutex_);
  return finals_;
}

void RecordingTarget::SetOnPost(std::function<void(const Notification&)> hook) {
  std::lock_guard lock(mutex_);
  onPost_ = std::move(hook);
}

void RecordingTarget::SetFinalProbe(std::function<bool()> probe) {
  std::lock_guard lock(mutex_);
  probe_ = std::move(probe);
}

std::optional<bool> RecordingTarget::FinalProbeResult() const {
  std::lock_guard lock(mutex_);
  return probeResult_;
}

void RecordingTarget::Clear() {
  // The hook and the probe stay set.
  std::lock_guard lock(mutex_);
  list_.clear();
  finals_ = 0;
  probeResult_.reset();
}

} // namespace zol::test
