#pragma once
// Lines at the bottom of a terminal that are redrawn in place (one per port: the batch's progress
// lines, the station's table), with lines that stay printed above them (results, notices). Writes
// ANSI escape sequences; for terminals only.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace zol::cli {

class LiveBlock {
public:
  explicit LiveBlock(std::ostream& out) : out_(out) {}

  // A line that stays, above the block; the block is drawn again below it.
  void Above(const std::string& line);
  // Draws the block anew (lines already cut to the terminal's width).
  void Draw(std::vector<std::string> lines);
  // Leaves the block on the screen as it was last drawn.
  void Leave() { drawn_ = 0; }

private:
  void Erase();
  void Show();

  std::ostream& out_;
  std::vector<std::string> lines_;
  std::size_t drawn_ = 0;
};

} // namespace zol::cli
