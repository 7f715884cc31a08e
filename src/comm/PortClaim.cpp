/*
 * Moves and gives up ownership of a port claim, and keeps two process-wide text slots behind one
 * mutex, each holding a failure reason until it is taken.
 */
#include "comm/PortClaim.h"

#include <mutex>
#include <utility>

namespace zol {

namespace {
std::mutex gRefusalMutex;
std::string gRefusalText;
std::string gOpenFailureText;
} // namespace

PortClaim::PortClaim() noexcept = default;
PortClaim::PortClaim(std::unique_ptr<Holding> holding) noexcept : holding_(std::move(holding)) {}
PortClaim::~PortClaim() { Release(); }
PortClaim::PortClaim(PortClaim&&) noexcept = default;

PortClaim& PortClaim::operator=(PortClaim&& other) noexcept {
  // Our own claim is given up before the other moves in, so self-assignment must be skipped or it
  // would drop the claim.
  if (this != &other) {
    Release();
    holding_ = std::move(other.holding_);
  }
  return *this;
}

void PortClaim::Release() noexcept { holding_.reset(); }

void NotePortRefusal(std::string text) {
  std::lock_guard lock(gRefusalMutex);
  gRefusalText = std::move(text);
}

std::string TakePortRefusal() {
  std::lock_guard lock(gRefusalMutex);
  // Reading and emptying share one lock, so each text is handed out once.
  return std::exchange(gRefusalText, std::string());
}

void NotePortOpenFailure(std::string text) {
  std::lock_guard lock(gRefusalMutex);
  gOpenFailureText = std::move(text);
}

std::string TakePortOpenFailure() {
  std::lock_guard lock(gRefusalMutex);
  return std::exchange(gOpenFailureText, std::string());
}

} // namespace zol
