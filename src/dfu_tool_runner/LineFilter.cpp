#include "dfu_tool_runner/LineFilter.h"

namespace zol {

void OutFilter::Feed(std::string_view bytes) {
  // Search only where a new marker can start: one byte before the appended part (a CR that
  // waited for its LF).
  std::size_t from = pending_.empty() ? 0 : pending_.size() - 1;
  pending_.append(bytes);
  std::size_t lineStart = 0;
  for (;;) {
    const std::size_t eol = pending_.find("\r\n", from);
    if (eol == std::string::npos) break;
    onLineEnd_(pending_.substr(lineStart, eol - lineStart));
    lineStart = eol + 2;
    from = lineStart;
  }
  pending_.erase(0, lineStart);
}

void OutFilter::Flush() {
  if (pending_.empty()) return;
  std::string rest;
  rest.swap(pending_);
  onLineEnd_(rest);
}

} // namespace zol
