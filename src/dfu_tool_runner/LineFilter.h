#pragma once
// Splits the bytes of a child's output into lines. Only the two-byte marker CR LF ends a line; a
// lone CR or LF stays part of the line. Flush delivers a pending unterminated rest as a last line.
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zol {

class OutFilter {
public:
  using LineEvent = std::function<void(const std::string& line)>;

  explicit OutFilter(LineEvent onLineEnd) : onLineEnd_(std::move(onLineEnd)) {}

  // Appends bytes and delivers every complete line, in order.
  void Feed(std::string_view bytes);
  // Delivers the pending rest as a last line when it is not empty.
  void Flush();

private:
  LineEvent onLineEnd_;
  std::string pending_;
};

} // namespace zol
