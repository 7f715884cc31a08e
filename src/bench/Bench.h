#pragma once
// The bench: the station model (src/runs) with the window's settings and words. It watches the
// ports, starts the updater's command line as a child run on every port that appears (one run per
// appearance), and keeps what the window shows: one row per port, the counts and the list of
// results. A row that did not end updated can be run again at once (Retry).
// Everything runs on the owner's thread; the engine's reader threads and the port watch reach it
// only through post, which must run the call given to it on that thread later.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runs/StationRow.h"
#include "runs/StationModel.h"

namespace zol::bench {

class Bench {
public:
  using Post = runs::StationModel::Post;
  // changed: the rows, counts or results changed. notice: a line for the technician (a history line
  // that could not be written).
  Bench(Post post, std::function<void()> changed, std::function<void(const std::string&)> notice,
        std::chrono::milliseconds stopTimeout = std::chrono::seconds(10));

  // Starts watching with these settings (the model's, its rows kept: see keepRows); their run holds
  // what every run gets (--yes where clearing the measurements was confirmed, the bench's bound of
  // repeats, the window's options, the history file). The first start gives every port present a run; a start
  // after a stop only the ports plugged in since. Fails, doing nothing, when the history folder
  // cannot be made or runs of the last watch are still ending.
  Status Start(runs::StationSettings settings);
  // Stops watching and cancels every run; each ends as cancelled, with its history line.
  void Stop() { model_.Stop(); }
  bool Watching() const { return model_.Watching(); }
  // Runs the port again at once when its last run failed or was cancelled and the port is there.
  void Retry(const std::string& port) { model_.Retry(port); }
  // Cancels the port's run alone.
  void Cancel(const std::string& port) { model_.Cancel(port); }
  // Drops the rows of loggers that were unplugged after their runs.
  void ClearUnplugged() { model_.ClearUnplugged(); }

  // One row per port that is present or running, and per port whose logger was unplugged after
  // (or during) its run until a new logger takes the port or the rows are cleared, in natural order
  // of the port names: a row keeps its place.
  std::vector<runs::PortRow> Rows() const { return model_.Rows(); }
  const std::vector<runs::StationResult>& Results() const { return results_; }
  runs::StationCounts Counts() const { return model_.Counts(); }
  std::size_t Running() const { return model_.Running(); }
  // The results list as copied (tab-separated) and as saved (CSV), see BenchResults.h.
  std::string ResultsText() const;
  std::string ResultsCsv() const;

private:
  std::vector<runs::StationResult> results_; // the model's, with the bench's result words
  runs::StationModel model_;                 // last: its runs are wound up first
};

} // namespace zol::bench
