#pragma once
// The one exception class of the worker: an error code plus a message that never reaches the user.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zol {

class EZol : public std::runtime_error {
public:
  explicit EZol(std::int32_t code) : std::runtime_error(std::string()), iException(code) {}
  EZol(std::int32_t code, const std::string& sMsg) : std::runtime_error(sMsg), iException(code) {}
  EZol(std::int32_t code, std::int64_t iInfo) : std::runtime_error(std::to_string(iInfo)), iException(code) {}

  std::int32_t iException;
};

} // namespace zol
