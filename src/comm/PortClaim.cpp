/*
 * Holds a claim through one owning pointer: release, reassignment and destruction all reset it.
 */
#include "comm/PortClaim.h"

#include <utility>

namespace zol {

PortClaim::PortClaim() noexcept = default;
PortClaim::PortClaim(std::unique_ptr<Holding> holding) noexcept : holding_(std::move(holding)) {}
PortClaim::~PortClaim() { Release(); }
PortClaim::PortClaim(PortClaim&&) noexcept = default;

PortClaim& PortClaim::operator=(PortClaim&& other) noexcept {
  // Without this test, assigning a claim to itself would give it up.
  if (this != &other) {
    Release();
    holding_ = std::move(other.holding_);
  }
  return *this;
}

void PortClaim::Release() noexcept { holding_.reset(); }

} // namespace zol
