#pragma once
// A clock for tests that skips sleeps. SleepMs sleeps only a fraction (`scale`, default 0) of the
// requested time but advances the tick count by the whole amount; TickMs is real elapsed time plus
// all skipped sleep time. Time-outs measured with TickMs therefore still expire during real
// blocking reads, while long waits (seconds of settling time) pass at once.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "comm/Clock.h"

namespace zol::test {

class FastClock : public IClock {
public:
  explicit FastClock(double scale = 0.0);

  std::uint32_t TickMs() override;
  void SleepMs(std::uint32_t ms) override;

  // Every sleep requested so far, in order.
  std::vector<std::uint32_t> Sleeps() const;
  // Sum of all requested sleeps.
  std::uint64_t TotalSleptMs() const;

private:
  const double scale_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  std::uint64_t skippedMs_ = 0;
  std::vector<std::uint32_t> sleeps_;
};

} // namespace zol::test
