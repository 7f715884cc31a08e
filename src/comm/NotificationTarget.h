#pragma once
// Where a worker's notifications go: the window's stand-in for a window handle. post() must never
// block on the receiver and must be callable from any thread; a post that cannot be delivered is
// dropped silently.
#include <cstdint>

namespace zol {

class INotificationTarget {
public:
  virtual ~INotificationTarget() = default;
  virtual void post(std::int32_t code, std::int32_t value) noexcept = 0;
};

} // namespace zol
