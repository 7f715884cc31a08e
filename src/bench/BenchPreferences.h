#pragma once
// What the bench remembers across restarts, per user, beside the updater's own settings (the
// organisation "Quendaro", the application "zol-ke-bench": on Linux
// ~/.config/Quendaro/zol-ke-bench.conf, on Windows HKEY_CURRENT_USER\Software\Quendaro\zol-ke-bench):
// the ports pattern, the history file, the two check boxes and the repeat bound. The command line
// takes precedence over what is remembered; what watching starts with is remembered.
#include <QString>

namespace zol::bench {

struct BenchPreferences {
  QString ports;       // as the ports field shows it: patterns separated by ';'
  QString historyFile; // empty: the default
  bool clearsMeasurements = false;
  bool reprogram = false;
  int maxRepeats = 3; // as runs::cStationMaxRepeats

  bool operator==(const BenchPreferences&) const = default;
};

// What was remembered; the defaults where nothing (or nothing readable) was.
BenchPreferences LoadBenchPreferences();
void SaveBenchPreferences(const BenchPreferences& preferences);

} // namespace zol::bench
