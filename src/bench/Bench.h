#pragma once
// The bench: watches the ports, starts the updater's command line as a child run on every port that
// appears (one run per appearance, as station mode does), and keeps what the window shows: one row
// per port, the counts and the list of results. A failed row can be run again at once (Retry).
// Everything runs on the owner's thread; the engine's reader threads and the port watch reach it
// only through post, which must run the call given to it on that thread later.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRow.h"
#include "comm/PortWatch.h"
#include "comm/SerialPortList.h"
#include "runs/ChildHistory.h"
#include "runs/ChildRuns.h"
#include "runs/StationPorts.h"

namespace zol::bench {

struct BenchSettings {
  std::string program;               // the updater's command line (zol-ke-update-cli)
  std::vector<std::string> patterns; // ports to watch; none: the port list's logger ports
  std::string historyFile;           // every run appends its line here
  // Options every run gets before its port: --yes, --max-repeats N.
  std::vector<std::string> runOptions;
  // The window's options (mf:+, cc:-, ...), given to every run as plain arguments.
  std::vector<std::string> windowOptions;
  std::chrono::milliseconds rescanInterval{2000};
};

class Bench {
public:
  using Post = std::function<void(std::function<void()>)>;
  // changed: the rows, counts or results changed. notice: a line for the technician (a history line
  // that could not be written).
  Bench(Post post, std::function<void()> changed, std::function<void(const std::string&)> notice,
        std::chrono::milliseconds stopTimeout = std::chrono::seconds(10));
  // Stops watching; runs still going are cancelled and waited for (bounded by stopTimeout, then
  // ended outright).
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Starts watching with these settings: every port present now gets a run. Returns an error text
  // (the history folder cannot be made, runs of the last watch still ending) and does nothing then.
  std::optional<std::string> Start(const BenchSettings& settings);
  // Stops watching and cancels every run; each ends as cancelled, with its history line.
  void Stop();
  bool Watching() const { return watching_; }
  // Runs the port again at once when its last run did not succeed and the port is there.
  void Retry(const std::string& port);

  // One row per port that is present or running (and a port whose run was unplugged, until it
  // comes back), in name order.
  std::vector<BenchRow> Rows() const;
  const std::vector<BenchResult>& Results() const { return results_; }
  BenchCounts Counts() const;
  std::size_t Running() const { return engine_->Running(); }
  // The text of the results list: a header line, then one line per result, fields tab-separated.
  std::string ResultsText() const;

private:
  void OnPorts(long long watch, const std::vector<TPresentPort>& present);
  void OnChild(runs::ChildMessage message);
  void StartRun(const std::string& port);
  void Finish(const runs::ChildRunState& run);
  BenchRow RowOf(const runs::ChildRunState& run) const;
  void StopWatch();

  Post post_;
  std::function<void()> changed_;
  std::function<void(const std::string&)> notice_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // posted calls check it
  BenchSettings settings_;
  bool watching_ = false;
  long long watchId_ = 0; // ports from an earlier watch are ignored
  std::unique_ptr<TPortWatch> watch_;
  std::thread watcher_;
  runs::StationPorts ports_;
  std::optional<runs::ChildHistory> history_;
  struct RunInfo {
    std::optional<TUsbIdentity> usb;
    bool unplugged = false;
    bool progress = false; // its transfer began
  };
  std::map<long long, RunInfo> info_;          // of each run not yet finished
  std::map<std::string, BenchRow> lastRows_;    // the last result of each port still shown
  std::vector<BenchResult> results_;
  BenchCounts counts_;
  std::unique_ptr<runs::ChildRuns> engine_; // last: wound up first
};

} // namespace zol::bench
