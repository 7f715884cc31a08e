#pragma once
// Which ports of a station get a run, and when. A port that appears gets one run; it gets the next
// only after it has gone and come back (the next logger was plugged in), so a logger left on the
// bench is never programmed twice and a failing one is not tried again and again. A port that is
// replaced while its run goes on gets its new run when the old one has ended. Only ports that are
// present or running are kept, so a station that runs for days holds no more than its bench.
#include <map>
#include <string>
#include <vector>

#include "comm/PortWatch.h"

namespace zol::runs {

// The paths of the present ports a bench watches: those that match one of patterns (globs, as
// ListPatternPorts takes them: a relative pattern in the working folder, each match by its absolute
// path, which is what its run opens), or with no patterns the logger ports of the port list.
std::vector<std::string> ListWatchedPorts(const std::vector<std::string>& patterns);

class StationPorts {
public:
  struct Changes {
    std::vector<std::string> start;   // ports on which a run is to start now, in the order seen
    std::vector<std::string> removed; // ports that went away
  };

  // The ports present now. The ports in start count as running from here on.
  Changes Update(const std::vector<PresentPort>& present);
  // The run on port ended. True when the next run is to start on it at once (the port was replaced
  // while the run went on); it then counts as running again.
  bool RunEnded(const std::string& port);
  // A run on port again at once (a retry): true when the port is present and has no run; it then
  // counts as running.
  bool Retry(const std::string& port);

  bool IsPresent(const std::string& port) const;
  bool IsRunning(const std::string& port) const;
  // The ports kept (present or running), in name order.
  std::vector<std::string> Ports() const;

private:
  struct Entry {
    std::string token;
    bool present = false;
    bool running = false;
    bool runAgain = false; // replaced during its run
  };
  std::map<std::string, Entry> entries_;
};

} // namespace zol::runs
