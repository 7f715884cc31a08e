/*
 * Provides the process-wide steady clock with real sleeps, built on the first call to RealClock.
 */
#include "comm/Clock.h"

#include <chrono>
#include <thread>

namespace zol {

namespace {

class SteadyClock final : public IClock {
public:
  std::uint32_t TickMs() override {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Subtract two ticks as unsigned: from 0xFFFFFFF0 to 0x10 gives 32 ms, across the wrap.
    return static_cast<std::uint32_t>(ms); // wraps like a 32-bit tick count
  }
  void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

} // namespace

IClock& RealClock() {
  static SteadyClock clock;
  return clock;
}

} // namespace zol
