/*
 * Ties closing a descriptor to its owner's lifetime; a negative value means none, and moving
 * leaves -1 behind so that one owner closes it.
 */
#pragma once
// POSIX: the owner of one file descriptor, closed when the owner goes.
#ifndef _WIN32
#include <unistd.h>

#include <utility>

namespace zol::platform {

class UniqueFd {
public:
  explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing, so the caller must close the result.
  int Release() noexcept { return std::exchange(fd_, -1); }
  // Must not be given the descriptor already held, since that one is closed first.
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_;
};

} // namespace zol::platform
#endif
