#pragma once
// Millisecond ticks and sleeps go through this seam so that tests can skip long waits. The real
// clock is the default everywhere; a test passes its own.
#include <cstdint>

namespace zol {

class IClock {
public:
  virtual ~IClock() = default;
  // Milliseconds on a monotonic clock (wraps like a 32-bit tick count).
  virtual std::uint32_t TickMs() = 0;
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// Steady clock and real sleeps.
IClock& RealClock();

} // namespace zol
