/*
 * Cuts a child's output into lines wherever the blocks happen to break: "ab\ncd" and then "e\n"
 * give "ab" and "cde".
 */
#include "runs/ChildLines.h"

namespace zol::runs {

void ReadChildLines(Subprocess& process, Subprocess::Stream stream, const std::function<void(std::string)>& onLine) {
  std::string pending;
  char buf[4096];
  for (;;) {
    const std::size_t n = process.Read(stream, buf, sizeof buf);
    if (n == 0) break;
    pending.append(buf, n);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string line = pending.substr(start, nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      onLine(std::move(line));
    }
    // Only the unfinished line stays for the next block; erasing once per block avoids moving the
    // rest after every line.
    pending.erase(0, start);
  }
  if (!pending.empty()) onLine(std::move(pending));
}

} // namespace zol::runs
