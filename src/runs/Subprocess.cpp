/*
 * Waits with a predicate, so a reap that came before the call returns true at once.
 */
#include "runs/Subprocess.h"

namespace zol::runs {

bool Subprocess::WaitReaped(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return reapedChanged_.wait_for(lock, timeout, [this] { return reaped_; });
}

} // namespace zol::runs
