#pragma once
// The one model of runs on several ports, under the terminal station (--watch), the batch (several
// --port) and the bench window. As a station it watches the ports, starts the updater's command
// line as a child run on every port that appears (one run per appearance) and runs a port again on
// request (Retry); as a batch (batchPorts) it starts one run on each port given and ends. It keeps
// one row per port with its run's state, classifies every end through the outcome table, counts
// them, keeps the results, and sees that every run has exactly one history line (the child writes
// it with the run id and the port's USB identity; a run that died gets one from here). No terminal
// and no window: the fronts render its rows and are told of every change.
//
// Everything runs on the owner's thread; the engine's reader threads and the port watch reach the
// model only through post, which must run the call given to it on that thread later.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/PortWatch.h"
#include "comm/SerialPortList.h"
#include "runs/ChildRuns.h"
#include "runs/Outcome.h"
#include "runs/RunRequest.h"
#include "runs/StationPorts.h"
#include "runs/StationRow.h"

namespace zol::runs {

struct StationSettings {
  std::string program = {};               // the updater's command line (zol-ke-update-cli)
  std::vector<std::string> patterns = {}; // ports to watch; none: the port list's logger ports
  // What every run is given. The model sets its port, --json, the run's history fields (its run id,
  // the port's USB identity) and its trace; run.historyFile is the file every run appends its line
  // to, run.keepTraces keeps the traces of successful runs too, run.readInfoOnly makes the runs an
  // inventory (nothing is programmed, "info read only" succeeds).
  RunRequest run = {};
  // A folder for the runs' line traces: every run is traced into a new file there; the trace of a
  // run that succeeded is removed unless run.keepTraces, and the folder is kept within its size.
  std::optional<std::string> tracesDir = {};
  // A front whose rows are clicked (the bench window): a finished row stays where it is when its
  // logger is unplugged, marked as not present, until the port's next run or ClearUnplugged, so
  // that rows do not move under the pointer. Otherwise only the ports present (and runs) are kept.
  bool keepRows = false;
  std::chrono::milliseconds rescanInterval{2000};
  // A batch: one run on each of these ports, all at once, and no watch (patterns are not used).
  std::vector<std::string> batchPorts = {};
};

// The request of the run on port: the settings' run with the port, --json, the history fields
// (when there is a history file) and the trace (when tracePath is not empty, with --keep-traces
// where asked).
RunRequest StationRunRequest(const StationSettings& settings, const std::string& port,
                             const nlohmann::json& historyFields = nlohmann::json::object(),
                             const std::string& tracePath = {});

// How often a station's and the bench's run is repeated when its logger does not answer before it
// ends as failed (exit status 30), unless their options give a bound of their own: a logger that
// never answers is not asked for ever.
inline constexpr int cStationMaxRepeats = 3;

// Ports in the order a technician reads them: runs of digits compare as numbers, so ttyUSB2 comes
// before ttyUSB10 and COM3 before COM10.
bool NaturalLess(const std::string& a, const std::string& b);

class StationModel {
public:
  using Post = std::function<void(std::function<void()>)>;
  struct Callbacks {
    std::function<void()> changed = {};                       // rows, counts or results changed
    std::function<void(const std::string& text)> notice = {}; // a line for the technician
    // A run started on a port (before its first event); the port's USB identity as text.
    std::function<void(const std::string& port, long long run, const std::string& usb)> started = {};
    // A port went away; running: during its run (whose end follows).
    std::function<void(const std::string& port, bool running)> unplugged = {};
    // Every event of the event stream of a run (not the plain text lines).
    std::function<void(const ChildRunState& run, const RunEvent& event)> event = {};
    // A run ended: its row at the end (its result is LastResult()).
    std::function<void(const PortRow& row)> finished = {};
  };

  // stopTimeout: how long the end waits for runs asked to stop before they are ended outright.
  StationModel(Post post, Callbacks callbacks, std::chrono::milliseconds stopTimeout = std::chrono::seconds(10));
  // Stops watching; runs still going are cancelled and waited for (bounded by stopTimeout).
  ~StationModel();
  StationModel(const StationModel&) = delete;
  StationModel& operator=(const StationModel&) = delete;

  // Starts watching with these settings (a batch: starts its runs). The first start gives every port
  // present a run; a start after a stop gives runs only to ports plugged in since (a logger that
  // finished and stayed plugged in keeps its row and result; Retry runs it again). Fails, doing
  // nothing, when the history file cannot be written or the runs of the last watch are still ending.
  Status Start(const StationSettings& settings);
  // Stops watching and cancels every run; each ends as cancelled, with its history line.
  void Stop();
  bool Watching() const { return watching_; }
  // A batch whose runs have all ended.
  bool BatchEnded() const { return batch_ && engine_->Running() == 0; }
  // Whether the watch is woken by device events (udev, device notifications) besides its look.
  bool UsesDeviceEvents() const { return usesDeviceEvents_; }
  // Runs the port again at once when its last run failed or was cancelled and the port is there
  // (a unit that was updated, or left alone as up to date or newer, is not offered again).
  void Retry(const std::string& port);
  // Cancels the run on port alone, as Stop does for all: it ends as cancelled with its history line.
  void Cancel(const std::string& port);
  // Drops the kept rows of ports that are gone (keepRows).
  void ClearUnplugged();

  // One row per port that is present or running (and a port whose run was unplugged, until it
  // comes back), in natural order of the port names.
  std::vector<PortRow> Rows() const;
  // The row of a run not yet ended (none when it has ended or is unknown).
  std::optional<PortRow> RunRow(long long run) const;
  // The result of the run that ended last (the one the finished callback is telling of).
  const StationResult& LastResult() const { return lastResult_; }
  // One count per logger (see StationCounts).
  StationCounts Counts() const;
  std::size_t Running() const { return engine_->Running(); }
  // The exit status of the first run that failed (the outcome table's), in the order the runs
  // ended; cancelled runs do not count, nor do units left alone or an inventory's "info read only".
  std::optional<int> FirstFailure() const { return firstFailure_; }

private:
  struct RunInfo {
    std::optional<UsbIdentity> usb;
    bool unplugged = false;  // the watch saw its port go away during the run
    bool updating = false;   // the entry was chosen or its transfer began
    std::string trace;       // its line trace, where the runs are traced
    bool cancelling = false; // Cancel was asked for this run alone
  };
  // How an ended run counts, and the words for it.
  Outcome OutcomeOf(const ChildRunState& run, const RunInfo* info) const;

  void OnPorts(long long watch, const std::vector<PresentPort>& present);
  void OnChild(ChildMessage message);
  // retry: the same logger again (its earlier outcome no longer counts); otherwise a new logger.
  void StartRun(const std::string& port, bool retry = false);
  void Count(OutcomeClass kind, int by);
  void Finish(const ChildRunState& run);
  PortRow RowOf(const ChildRunState& run) const;
  void StopWatch();
  // Tells the front a line (a record or a trace that could not be written).
  void Notice(const std::string& text);

  Post post_;
  Callbacks callbacks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // posted calls check it
  StationSettings settings_;
  bool watching_ = false;
  bool batch_ = false;
  bool usesDeviceEvents_ = false;
  long long watchId_ = 0; // ports from an earlier watch are ignored
  std::unique_ptr<PortWatch> watch_;
  std::thread watcher_;
  StationPorts ports_;
  std::map<long long, RunInfo> info_;       // of each run not yet finished
  std::map<std::string, PortRow> lastRows_; // the last result of each port still shown
  // The outcome each port's present logger is counted by, until the port's next logger.
  std::map<std::string, OutcomeClass> counted_;
  StationResult lastResult_;
  StationCounts counts_; // of the ended runs, one per logger
  std::optional<int> firstFailure_;
  std::unique_ptr<ChildRuns> engine_; // last: wound up first
};

} // namespace zol::runs
