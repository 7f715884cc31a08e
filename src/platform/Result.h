#pragma once
// The one way our own layers say that something failed: a Result<T> holds the value, or the
// Failure that took its place (why, in words a technician reads, and the system's error number
// where the system gave one). Status is a Result without a value.
//
// A Result converts from its value and from a Failure, so a function returns either as it is:
//   Result<PortClaim> ClaimPort(...) { ... return Fail("in use by minicom, pid 1234"); ... return claim; }
// Asking a failed Result for its value is a fault of the caller and throws std::logic_error.
//
// The worker's own exception EZol and its codes are the update's interface and stay as they are.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace zol {

struct Failure {
  std::string reason;     // e.g. "no such port", "cannot open the history file \"h.jsonl\": Permission denied"
  std::uint32_t code = 0; // errno on POSIX, GetLastError on Windows, or a code of our own; 0: none
};

inline Failure Fail(std::string reason, std::uint32_t code = 0) { return Failure{std::move(reason), code}; }

template <class T>
class [[nodiscard]] Result {
public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool Ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return Ok(); }

  T& Value() & { return std::get<0>(Checked()); }
  const T& Value() const& { return std::get<0>(Checked()); }
  T&& Value() && { return std::get<0>(std::move(Checked())); }
  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }

  // The failure; an empty one (no reason, code 0) when the Result holds its value.
  const zol::Failure& Error() const noexcept {
    static const zol::Failure none;
    return Ok() ? none : std::get<1>(state_);
  }
  const std::string& Reason() const noexcept { return Error().reason; }

private:
  std::variant<T, zol::Failure>& Checked() {
    if (!Ok()) throw std::logic_error("a failed result has no value: " + std::get<1>(state_).reason);
    return state_;
  }
  const std::variant<T, zol::Failure>& Checked() const {
    if (!Ok()) throw std::logic_error("a failed result has no value: " + std::get<1>(state_).reason);
    return state_;
  }

  std::variant<T, zol::Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
  Result() noexcept = default; // success
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool Ok() const noexcept { return !failure_.has_value(); }
  explicit operator bool() const noexcept { return Ok(); }

  const zol::Failure& Error() const noexcept {
    static const zol::Failure none;
    return failure_ ? *failure_ : none;
  }
  const std::string& Reason() const noexcept { return Error().reason; }

private:
  std::optional<zol::Failure> failure_;
};

using Status = Result<void>;

inline Status Success() noexcept { return {}; }

} // namespace zol
