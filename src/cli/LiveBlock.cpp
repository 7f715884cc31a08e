#include "cli/LiveBlock.h"

#include <algorithm>

#include "cli/TextColumns.h"
#include "platform/TerminalWidth.h"

namespace zol::cli {

LiveBlock::LiveBlock(std::ostream& out, Width width)
    : out_(out), width_(width ? std::move(width) : Width(platform::TerminalWidth)) {}

void LiveBlock::Above(const std::string& line) {
  const std::size_t width = TerminalColumns();
  Erase(width);
  Write(line, width);
  Show(width);
}

void LiveBlock::Draw(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  const std::size_t width = TerminalColumns();
  Erase(width);
  Show(width);
}

std::size_t LiveBlock::TerminalColumns() const { return std::max<std::size_t>(width_(), 1); }

void LiveBlock::Erase(std::size_t width) {
  std::size_t rows = 0;
  for (const std::size_t columns : drawn_) rows += std::max<std::size_t>(1, (columns + width - 1) / width);
  drawn_.clear();
  if (rows == 0) return;
  // Back to the block's first row, and every row of it blanked whole: a terminal that reflows
  // marks a row whose line went on in the next one, and keeps that mark through what is written
  // over the row; a new line written there would be joined with the next one at the next resize.
  out_ << "\x1b[" << rows << 'A' << '\r';
  for (std::size_t i = 0; i < rows; ++i) out_ << "\x1b[2K\x1b[B";
  out_ << "\x1b[" << rows << 'A';
}

void LiveBlock::Show(std::size_t width) {
  for (const auto& line : lines_) Write(line, width);
  out_ << std::flush;
  for (const auto& line : lines_) drawn_.push_back(Columns(line));
}

void LiveBlock::Write(const std::string& line, std::size_t width) {
  // A line that ends at the terminal's right edge leaves the cursor on its last character, which
  // an erase to the end of the line would take with it; such a line has nothing after it to erase.
  const std::size_t columns = Columns(line);
  out_ << '\r' << line;
  if (columns == 0 || columns % width != 0) out_ << "\x1b[K";
  out_ << '\n';
}

} // namespace zol::cli
