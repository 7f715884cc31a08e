#include "cli/ProgressLines.h"

#include <utility>

namespace zol::cli {

std::optional<std::string> ProgressLines::Take(int percent, std::string line) {
  // A value below the last one written starts over: a transfer that began anew.
  if (!written_ || percent < *written_ || percent / 10 > *written_ / 10) {
    written_ = percent;
    heldPercent_.reset();
    held_.clear();
    return line;
  }
  heldPercent_ = percent;
  held_ = std::move(line);
  return std::nullopt;
}

std::optional<std::string> ProgressLines::Flush() {
  if (!heldPercent_) return std::nullopt;
  written_ = heldPercent_;
  heldPercent_.reset();
  return std::exchange(held_, {});
}

void ProgressLines::Restart() {
  written_.reset();
  heldPercent_.reset();
  held_.clear();
}

} // namespace zol::cli
