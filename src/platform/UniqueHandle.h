#pragma once
// Windows: the owner of one kernel handle, closed when the owner goes. Null and
// INVALID_HANDLE_VALUE both stand for "none".
#ifdef _WIN32
#include <windows.h>

#include <utility>

namespace zol::platform {

class UniqueHandle {
public:
  explicit UniqueHandle(HANDLE h = nullptr) noexcept : h_(h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.h_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  // For calls that fill in a handle: the one held is closed first.
  HANDLE* Put() noexcept {
    Reset();
    return &h_;
  }
  HANDLE Release() noexcept { return std::exchange(h_, nullptr); }
  void Reset(HANDLE h = nullptr) noexcept {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = h;
  }

private:
  HANDLE h_;
};

} // namespace zol::platform
#endif
