#pragma once
// Failures of a programming run. Their message is what the tool prints after "Error: ".
#include <stdexcept>
#include <string>

namespace zoldfu {

class DfuError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace zoldfu
