#pragma once
// Which "Progress N%" lines of a transfer are written where no bar shows the progress (a file, a
// pipe): the first of the transfer, the first in each further tenth (10 %, 20 %, ...), and the last
// one before anything else is written, so that the report shows where a transfer stopped. The
// lines in between are dropped; the event stream (--json) keeps every progress event.
#include <optional>
#include <string>

namespace zol::cli {

class ProgressLines {
public:
  // The line of a progress value: returned when it is to be written now, else held back until
  // the next one or Flush.
  std::optional<std::string> Take(int percent, std::string line);
  // Something else is about to be written: the line held back, if any, to be written before it.
  std::optional<std::string> Flush();
  // A new transfer begins (a new run or attempt): its first line is written again. A held line is
  // dropped, so flush it before.
  void Restart();

private:
  std::optional<int> written_; // the value of the last line written in this transfer
  std::optional<int> heldPercent_;
  std::string held_;
};

} // namespace zol::cli
