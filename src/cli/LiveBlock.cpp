/*
 * Redraws by moving the cursor up over the lines last drawn, overwriting each and clearing what is
 * left below; drawn_ holds that line count between calls.
 */
#include "cli/LiveBlock.h"

namespace zol::cli {

void LiveBlock::Above(const std::string& line) {
  Erase();
  out_ << '\r' << line << "\x1b[K\n";
  Show();
}

void LiveBlock::Draw(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  Erase();
  Show();
}

void LiveBlock::Erase() {
  // With three lines drawn this moves up three; with none it must write nothing, because terminals
  // take a count of 0 as 1.
  if (drawn_ > 0) out_ << "\x1b[" << drawn_ << 'A' << '\r';
  drawn_ = 0;
}

void LiveBlock::Show() {
  for (const auto& line : lines_) out_ << '\r' << line << "\x1b[K\n";
  out_ << "\x1b[J" << std::flush; // lines of a longer block drawn before
  drawn_ = lines_.size();
}

} // namespace zol::cli
