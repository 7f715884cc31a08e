/*
 * Turns successive looks at the present ports into starts and removals, keeping one entry per path
 * with its token, presence and run state. Update compares a look with the entries; RunEnded and
 * Retry change the run state between looks. Each end must reach RunEnded, since an entry still
 * marked running refuses Retry and defers new starts.
 */
#include "runs/StationPorts.h"

#include <algorithm>

#include "comm/SerialPortList.h"

namespace zol::runs {

std::vector<std::string> ListWatchedPorts(const std::vector<std::string>& patterns) {
  std::vector<std::string> ports;
  if (patterns.empty()) {
    GetSerialPorts(ports);
    return ports;
  }
  // Overlapping patterns can match one port twice; the first match keeps its place.
  for (const auto& pattern : patterns)
    for (auto& p : ListPatternPorts(pattern))
      if (std::find(ports.begin(), ports.end(), p) == ports.end()) ports.push_back(std::move(p));
  return ports;
}

StationPorts::Changes StationPorts::Update(const std::vector<PresentPort>& present) {
  Changes changes;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const bool there =
        std::any_of(present.begin(), present.end(), [&](const PresentPort& p) { return p.path == it->first; });
    if (!there && it->second.present) {
      changes.removed.push_back(it->first);
      it->second.present = false;
      // A replacement that left before the old run ended has nothing to run on, so its pending run
      // is dropped.
      it->second.runAgain = false;
    }
    // A port that is gone is forgotten, unless its run still has to end.
    if (!it->second.present && !it->second.running) it = entries_.erase(it);
    else ++it;
  }
  for (const auto& p : present) {
    auto [it, added] = entries_.try_emplace(p.path);
    Entry& e = it->second;
    // With token A stored and B seen during a run, the path goes into removed and RunEnded later
    // returns true.
    const bool replaced = !added && e.present && e.token != p.token;
    const bool back = !added && !e.present; // gone and back while its run went on
    if (added || replaced || back) {
      if (replaced) changes.removed.push_back(p.path);
      e.token = p.token;
      e.present = true;
      if (e.running) {
        // Several replacements during one run set the same flag, so a single run follows.
        e.runAgain = true;
      } else {
        e.running = true;
        changes.start.push_back(p.path);
      }
    }
  }
  return changes;
}

bool StationPorts::RunEnded(const std::string& port) {
  const auto it = entries_.find(port);
  if (it == entries_.end()) return false;
  Entry& e = it->second;
  e.running = false;
  if (e.present && e.runAgain) {
    e.runAgain = false;
    e.running = true;
    return true;
  }
  // Update kept this entry only for its run; once erased, the port's next appearance counts as
  // added.
  if (!e.present) entries_.erase(it);
  return false;
}

bool StationPorts::Retry(const std::string& port) {
  const auto it = entries_.find(port);
  if (it == entries_.end() || !it->second.present || it->second.running) return false;
  it->second.running = true;
  return true;
}

bool StationPorts::IsPresent(const std::string& port) const {
  const auto it = entries_.find(port);
  return it != entries_.end() && it->second.present;
}

bool StationPorts::IsRunning(const std::string& port) const {
  const auto it = entries_.find(port);
  return it != entries_.end() && it->second.running;
}

std::vector<std::string> StationPorts::Ports() const {
  std::vector<std::string> ports;
  for (const auto& [port, e] : entries_) ports.push_back(port);
  return ports;
}

} // namespace zol::runs
