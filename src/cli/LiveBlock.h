#pragma once
// Lines at the bottom of a terminal that are redrawn in place (one per port: the batch's progress
// lines, the station's table), with lines that stay printed above them (results, notices). Writes
// ANSI escape sequences; for terminals only.
//
// To draw the block anew the cursor goes back to its first line, up by the rows the lines take on
// the screen now, and blanks them. A line longer than the terminal is wide takes several rows, and
// a terminal resized since the last draw has wrapped the old lines anew at its new width
// (terminals reflow their lines on a resize), so the rows are counted at the width the terminal
// has at the time of the redraw, not at the one the lines were cut for. A terminal that cuts its
// lines on a resize instead takes fewer rows than counted: there the lines just above the block
// go with it.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zol::cli {

class LiveBlock {
public:
  // The terminal's width in columns, asked before every redraw.
  using Width = std::function<std::size_t()>;

  // `width` defaults to the width of the terminal that standard output (else standard error) shows.
  explicit LiveBlock(std::ostream& out, Width width = {});

  // A line that stays, above the block; the block is drawn again below it.
  void Above(const std::string& line);
  // Draws the block anew (lines cut to the terminal's width, or they wrap).
  void Draw(std::vector<std::string> lines);
  // Leaves the block on the screen as it was last drawn.
  void Leave() { drawn_.clear(); }

private:
  std::size_t TerminalColumns() const;
  void Erase(std::size_t width);
  void Show(std::size_t width);
  void Write(const std::string& line, std::size_t width);

  std::ostream& out_;
  Width width_;
  std::vector<std::string> lines_;
  std::vector<std::size_t> drawn_; // the columns of each line on the screen
};

} // namespace zol::cli
