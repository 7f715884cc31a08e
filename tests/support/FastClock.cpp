/*
 * Fakes the passing of time: SleepMs books the part of a wait it does not really sleep in
 * skippedMs_, and TickMs adds that sum to the steady time since construction.
 */
#include "support/FastClock.h"

#include <algorithm>
#include <numeric>
#include <thread>

namespace zol::test {

FastClock::FastClock(double scale) : scale_(std::clamp(scale, 0.0, 1.0)), start_(std::chrono::steady_clock::now()) {}

std::uint32_t FastClock::TickMs() {
  const auto real =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
  std::lock_guard lock(mutex_);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(real) + skippedMs_);
}

void FastClock::SleepMs(std::uint32_t ms) {
  const auto realMs = static_cast<std::uint32_t>(ms * scale_);
  {
    // The lock is freed before the real sleep, so other threads can read the clock meanwhile.
    std::lock_guard lock(mutex_);
    sleeps_.push_back(ms);
    // With scale 0.25, a request of 1000 ms sleeps 250 and books 750.
    skippedMs_ += ms - realMs;
  }
  if (realMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(realMs));
  } else {
    std::this_thread::yield();
  }
}

std::vector<std::uint32_t> FastClock::Sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::uint64_t FastClock::TotalSleptMs() const {
  std::lock_guard lock(mutex_);
  return std::accumulate(sleeps_.begin(), sleeps_.end(), std::uint64_t{0});
}

} // namespace zol::test
