/*
 * Runs one child updater per port and keeps the rows, counts and last result that a station shows.
 * Port lists from the watcher thread and messages from the child engine both arrive through post_,
 * so the model's state is changed in posted functions and direct calls, not on the watcher thread.
 * A port list leads through OnPorts to StartRun; a child's messages lead through OnChild to
 * Finish, which classifies the end, counts it and decides between a new run and a kept row. info_
 * is keyed by run id and lasts as long as the run, while lastRows_ and counted_ are keyed by port
 * and outlive it.
 */
#include "runs/StationModel.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "comm/Notifications.h"
#include "platform/Path.h"
#include "runs/IdentityText.h"
#include "runs/IsoTime.h"
#include "runs/PortIdentity.h"
#include "runs/ChildHistory.h"
#include "runs/RecordTexts.h"
#include "runs/RunHistory.h"
#include "runs/TraceFolder.h"

namespace zol::runs {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

// The settings' run serves as a template. The port and the JSON switch are always overwritten, the
// latter because OnChild lives on the child's event stream. An empty tracePath means no trace.
RunRequest StationRunRequest(const StationSettings& settings, const std::string& port,
                             const nlohmann::json& historyFields, const std::string& tracePath) {
  RunRequest request = settings.run;
  request.port = port;
  request.json = true;
  request.historyFields = request.historyFile ? historyFields : nlohmann::json::object();
  request.optionalTrace = tracePath.empty() ? std::nullopt : std::optional<std::string>(tracePath);
  // --keep-traces goes with a trace only.
  request.keepTraces = settings.run.keepTraces && !tracePath.empty();
  return request;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // Digit runs are compared as numbers: for "COM9" and "COM10" the lengths 1 and 2 decide, so
    // COM9 comes first although '9' sorts after '1'. Nothing is converted to an integer, so a long
    // run of digits cannot overflow.
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Compare the numbers without their leading zeros: first by length, then digit by digit.
      std::size_t ia = i;
      std::size_t jb = j;
      while (ia < a.size() && a[ia] == '0') ++ia;
      while (jb < b.size() && b[jb] == '0') ++jb;
      // A number of zeros only has length 0 here, so "0" and "00" count as equal and the zeros
      // skipped decide between them.
      std::size_t ea = ia;
      std::size_t eb = jb;
      while (ea < a.size() && IsDigit(a[ea])) ++ea;
      while (eb < b.size() && IsDigit(b[eb])) ++eb;
      if (ea - ia != eb - jb) return ea - ia < eb - jb;
      const int order = a.compare(ia, ea - ia, b, jb, eb - jb);
      if (order != 0) return order < 0;
      // The same number: fewer leading zeros first, then go on.
      if (ia - i != jb - j) return ia - i < jb - j;
      i = ea;
      j = eb;
      continue;
    }
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // At least one text is used up here; the one with less left goes first, so "COM" comes before
  // "COM1".
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b; // only letter case differs: a fixed order all the same
}

StationModel::StationModel(Post post, Callbacks callbacks, std::chrono::milliseconds stopTimeout)
    : post_(std::move(post)), callbacks_(std::move(callbacks)) {
  // A posted function may run after this object is gone. It holds only a weak reference and tests
  // it before it uses this, which works as long as posted functions and the destructor do not run
  // at the same time.
  std::weak_ptr<bool> alive = alive_;
  engine_ = std::make_unique<ChildRuns>(
      [this, alive](ChildMessage m) {
        post_([this, alive, m = std::move(m)]() mutable {
          if (alive.lock()) OnChild(std::move(m));
        });
      },
      stopTimeout);
}

StationModel::~StationModel() {
  // The watcher thread has to be joined first: it uses post_ and watch_, and destroying a thread
  // that is still joinable ends the program.
  StopWatch();
  // Nothing posted from here on reaches this object; the engine winds its runs up as it goes.
  alive_.reset();
  engine_.reset();
}

Status StationModel::Start(const StationSettings& settings) {
  // A second start while watching succeeds without taking the new settings.
  if (watching_) return Success();
  // Runs that are still ending read settings_ in Finish, so the settings must not be replaced
  // under them.
  if (engine_->Running() > 0) return Fail("The runs of the last watch are still ending.");
  // Checked before any state changes, so a failure here leaves the model stopped.
  if (settings.run.historyFile)
    if (Status prepared = PrepareHistoryFile(*settings.run.historyFile); !prepared) return prepared;
  if (settings.tracesDir) {
    // A folder that cannot be made only leaves the runs without traces (each says why).
    std::error_code ec;
    fs::create_directories(platform::PathFromUtf8(*settings.tracesDir), ec);
  }
  settings_ = settings;
  watching_ = true;
  if (!settings_.batchPorts.empty()) {
    // A batch: every port given gets its run now; nothing is watched.
    batch_ = true;
    // watching_ and batch_ are both set by now; a batch stays in this state until Stop, and Finish
    // keeps a row for each of its ports.
    for (const auto& port : settings_.batchPorts) StartRun(port);
    if (callbacks_.changed) callbacks_.changed();
    return Success();
  }
  batch_ = false;
  // Port lists posted by an earlier watch may still be queued. They carry the old number, and
  // OnPorts drops them.
  const long long id = ++watchId_;
  watch_ = std::make_unique<PortWatch>(PortWatch::Settings{
      [patterns = settings_.patterns] { return ListWatchedPorts(patterns); }, settings_.rescanInterval, true});
  usesDeviceEvents_ = watch_->UsesDeviceEvents();
  std::weak_ptr<bool> alive = alive_;
  // The thread holds a plain pointer to the watch. It stays valid because StopWatch joins the
  // thread before it frees the watch.
  watcher_ = std::thread([this, alive, id, watch = watch_.get()] {
    while (auto ports = watch->Next())
      post_([this, alive, id, ports = std::move(*ports)] {
        if (alive.lock()) OnPorts(id, ports);
      });
  });
  if (callbacks_.changed) callbacks_.changed();
  return Success();
}

void StationModel::StopWatch() {
  // The order matters: the thread leaves its loop only once Next returns nothing, join waits for
  // that, and only then may the watch be freed. Without a watch, as in a batch or on a second
  // call, nothing happens.
  if (watch_) watch_->Stop();
  if (watcher_.joinable()) watcher_.join();
  watch_.reset();
}

void StationModel::Stop() {
  if (!watching_) return;
  // Cleared before the runs are cancelled, so that Finish starts no new run for a port. The
  // cancelled runs still end through OnChild, and Start refuses until none is left.
  watching_ = false;
  StopWatch();
  engine_->CancelAll();
  if (callbacks_.changed) callbacks_.changed();
}

void StationModel::Retry(const std::string& port) {
  if (!watching_ || batch_) return;
  const auto last = lastRows_.find(port);
  // Only a row that Finish marked for retry qualifies: a failed or cancelled run whose port was
  // still present.
  if (last == lastRows_.end() || !last->second.retry) return;
  if (ports_.Retry(port)) StartRun(port, true);
  if (callbacks_.changed) callbacks_.changed();
}

void StationModel::Cancel(const std::string& port) {
  bool asked = false;
  // info_ is keyed by run id, so the port's run has to be searched for. The flag only marks the
  // row; the row and the run stay until the child's end arrives.
  for (auto& [id, info] : info_)
    if (const auto* run = engine_->Find(id); run != nullptr && run->port == port && !run->ended) {
      info.cancelling = true;
      engine_->Cancel(id);
      asked = true;
    }
  if (asked && callbacks_.changed) callbacks_.changed();
}

void StationModel::ClearUnplugged() {
  bool cleared = false;
  for (auto it = lastRows_.begin(); it != lastRows_.end();) {
    if (!it->second.present && !ports_.IsPresent(it->first) && !ports_.IsRunning(it->first)) {
      // Only the link from port to outcome goes. The totals in counts_ keep the outcome, since
      // Count is not called.
      counted_.erase(it->first);
      it = lastRows_.erase(it);
      cleared = true;
    } else {
      ++it;
    }
  }
  if (cleared && callbacks_.changed) callbacks_.changed();
}

// by is 1 to add an outcome and -1 to take it back. Taking back needs the kind it was counted
// under, which counted_ remembers per port.
void StationModel::Count(OutcomeClass kind, int by) {
  switch (kind) {
  case OutcomeClass::Succeeded:
    counts_.updated += by;
    break;
  case OutcomeClass::UpToDate:
    counts_.upToDate += by;
    break;
  case OutcomeClass::Newer:
    counts_.newer += by;
    break;
  case OutcomeClass::Cancelled:
    counts_.cancelled += by;
    break;
  case OutcomeClass::Failed:
  case OutcomeClass::Unplugged:
    counts_.failed += by;
    break;
  }
}

void StationModel::OnPorts(long long watch, const std::vector<PresentPort>& present) {
  if (watch != watchId_ || !watching_) return;
  const StationPorts::Changes changes = ports_.Update(present);
  // Removals are handled before starts; the other way round, a port in both lists would have its
  // new run marked as unplugged.
  for (const auto& port : changes.removed) {
    bool running = false;
    for (auto& [id, info] : info_)
      if (const auto* run = engine_->Find(id); run != nullptr && run->port == port && !run->ended) {
        // The run is not cancelled here. Its row turns to Unplugged, and its outcome is settled
        // when the child ends.
        info.unplugged = true;
        running = true;
      }
    if (!running) {
      // The finished logger went: its row stays, marked, where rows are kept; else it goes.
      const auto last = lastRows_.find(port);
      if (settings_.keepRows && last != lastRows_.end()) {
        last->second.present = false;
        last->second.retry = false;
      } else {
        if (last != lastRows_.end()) lastRows_.erase(last);
        // The outcome stays in the totals, but the next logger on this port can no longer take it
        // back.
        counted_.erase(port);
      }
    }
    if (callbacks_.unplugged) callbacks_.unplugged(port, running);
  }
  for (const auto& port : changes.start) StartRun(port);
  if (callbacks_.changed) callbacks_.changed();
}

void StationModel::StartRun(const std::string& port, bool retry) {
  lastRows_.erase(port);
  // A retry takes the logger's outcome back (it counts as running now); a new logger leaves the
  // outcome of the one before it counted.
  if (const auto counted = counted_.find(port); counted != counted_.end()) {
    // A failed run leaves failed at 1; its retry brings that to 0, and a success then makes
    // updated 1. With a new logger instead, failed stays 1 and the new outcome is added.
    if (retry) Count(counted->second, -1);
    counted_.erase(counted);
  }
  const auto usb = UsbIdentityOf(port);
  // The id the engine gives this run, so that its child writes the history file of that id.
  const long long id = engine_->NextId();
  const nlohmann::json historyFields = {{"run", id}, {"usb", UsbJson(usb)}};
  const std::string tracePath = settings_.tracesDir ? NewTraceFile(*settings_.tracesDir, port) : std::string();
  // Entered before the engine starts the child, so the entry is there when the run's first message
  // is taken.
  info_[id] = RunInfo{usb, false, false, tracePath, false};
  if (callbacks_.started) callbacks_.started(port, id, UsbText(usb));
  engine_->Start(port, RunCommandLine(settings_.program, StationRunRequest(settings_, port, historyFields, tracePath)));
}

void StationModel::OnChild(ChildMessage message) {
  const ChildRuns::Update update = engine_->Take(std::move(message));
  if (update.kind == ChildRuns::Update::Kind::None) return;
  const ChildRunState* run = engine_->Find(update.run);
  if (run == nullptr) return;
  if (update.kind == ChildRuns::Update::Kind::Ended) {
    // Finish makes the engine forget the run, so the reference is dead afterwards and nothing
    // below may use it.
    Finish(*run);
    return;
  }
  if (update.event.kind == RunEvent::Kind::Text) return;
  if (auto info = info_.find(update.run); info != info_.end()) {
    const RunEvent& e = update.event;
    // Progress or the update notification moves the row to Updating; a worker's new start, as
    // after a repeat, takes it back to an earlier state.
    if (e.kind == RunEvent::Kind::Progress || (e.code && *e.code == cNT_UPDATE)) info->second.updating = true;
    if (e.kind == RunEvent::Kind::Start) info->second.updating = false;
  }
  if (callbacks_.event) callbacks_.event(*run, update.event);
  if (callbacks_.changed) callbacks_.changed();
}

PortRow StationModel::RowOf(const ChildRunState& run) const {
  const RunRecord& record = run.recorder.Record();
  const auto now = Clock::now();
  PortRow row;
  row.port = run.port;
  row.run = run.id;
  const auto info = info_.find(run.id);
  if (info != info_.end() && info->second.usb) {
    row.serial = info->second.usb->serial;
    row.usb = UsbText(info->second.usb);
  }
  row.logger = LoggerText(record);
  row.unit = UnitClassText(record);
  row.before = VersionBeforeText(record);
  row.after = VersionAfterText(record);
  row.percent = run.percent;
  row.attempt = run.attempt;
  // The final result's text wins; until there is one, the last text received is shown.
  row.text = run.resultText.value_or(run.lastText);
  row.elapsed = run.Elapsed(now);
  row.running = !run.ended;
  row.stage = run.stage;
  row.cancelling = !run.ended && info != info_.end() && info->second.cancelling;
  const bool unplugged = run.unplugged || (info != info_.end() && info->second.unplugged);
  if (!run.ended) {
    const bool updating = info != info_.end() && info->second.updating;
    // The order sets the precedence: an unplugged port hides a wait, and a wait hides the phase of
    // the work.
    if (unplugged) {
      row.state = RowState::Unplugged;
    } else if (run.wait) {
      row.state = RowState::Waiting;
      row.waitText = run.wait->text;
      row.waitSeconds = run.wait->SecondsLeft(now);
    } else {
      // Without an update under way, the logger class decides: until it has been read the row says
      // WaitingForLogger, after that Identifying.
      row.state = updating             ? RowState::Updating
                  : record.loggerClass ? RowState::Identifying
                                       : RowState::WaitingForLogger;
    }
    // A run still going has no outcome, so the exit status, result code, advice, tool errors and
    // trace keep their defaults.
    return row;
  }
  const Outcome outcome = OutcomeOf(run, info != info_.end() ? &info->second : nullptr);
  row.exitStatus = outcome.exitStatus;
  row.resultCode = run.resultCode;
  row.advice = outcome.advice;
  row.toolErrors = run.toolErrors;
  row.trace = run.trace.value_or("");
  switch (outcome.kind) {
  case OutcomeClass::Succeeded:
    row.state = RowState::Done;
    break;
  case OutcomeClass::UpToDate:
    row.state = RowState::UpToDate;
    break;
  case OutcomeClass::Newer:
    row.state = RowState::Newer;
    break;
  case OutcomeClass::Cancelled:
    row.state = RowState::Cancelled;
    break;
  case OutcomeClass::Unplugged:
    row.state = RowState::Unplugged;
    break;
  case OutcomeClass::Failed:
    row.state = RowState::Failed;
    break;
  }
  return row;
}

Outcome StationModel::OutcomeOf(const ChildRunState& run, const RunInfo* info) const {
  const bool watchSawUnplug = info != nullptr && info->unplugged;
  // The code is passed on only when a result event was seen. A child that died without one is
  // judged by the stage it reached and by whether its port went away, as seen by the child or the
  // watch.
  Outcome outcome = ClassifyEnd({.resultCode = run.resultSeen ? run.resultCode : std::nullopt,
                                 .stage = run.stage,
                                 .unplugged = run.unplugged || watchSawUnplug,
                                 .readInfoOnly = settings_.run.readInfoOnly});
  // The child's own sentence names what only it knows (the holder of a refused port); it stands
  // unless the watch saw an unplug that the child did not.
  if (run.resultSeen && !run.advice.empty() && (run.unplugged || !watchSawUnplug)) outcome.advice = run.advice;
  return outcome;
}

std::optional<PortRow> StationModel::RunRow(long long id) const {
  const ChildRunState* run = engine_->Find(id);
  if (run == nullptr || run->ended) return std::nullopt;
  return RowOf(*run);
}

void StationModel::Finish(const ChildRunState& run) {
  const auto info = info_.find(run.id);
  const Outcome outcome = OutcomeOf(run, info != info_.end() ? &info->second : nullptr);
  PortRow row = RowOf(run);
  // The logger counts by this, its last run (an earlier run of it was taken back at its retry).
  if (const auto counted = counted_.find(run.port); counted != counted_.end()) Count(counted->second, -1);
  Count(outcome.kind, 1);
  counted_[run.port] = outcome.kind;
  // Only the first failure's exit status is kept, and a cancelled run does not count as one.
  if ((outcome.kind == OutcomeClass::Failed || outcome.kind == OutcomeClass::Unplugged) && !firstFailure_)
    firstFailure_ = outcome.exitStatus;
  // The trace: the child removed it after a success (unless kept) and said what is left; a run
  // that died keeps the file it may have begun. The folder then stays within its size.
  if (settings_.tracesDir && info != info_.end()) {
    // Without a result event the child named no trace, so the path chosen at the start is used,
    // but only if the file exists. The error code overload keeps a failed check from throwing.
    if (!run.resultSeen && !info->second.trace.empty()) {
      std::error_code ec;
      if (fs::exists(platform::PathFromUtf8(info->second.trace), ec)) row.trace = info->second.trace;
    }
    if (const Status bound = BoundTraceFolder(*settings_.tracesDir); !bound) Notice(bound.Reason());
    if (!run.traceError.empty())
      Notice("run " + std::to_string(run.id) + " on " + run.port + " has no trace: " + run.traceError);
  }
  if (settings_.run.historyFile && NeedsOwnersLine(run)) {
    nlohmann::json additions = {{"run", run.id},
                                {"usb", UsbJson(info != info_.end() ? info->second.usb : std::nullopt)}};
    // The trace field is added only where a traces folder is set, and is null when no file is
    // left.
    if (settings_.tracesDir) additions["trace"] = row.trace.empty() ? nlohmann::json() : nlohmann::json(row.trace);
    if (!run.historyError.empty()) Notice(run.historyError);
    if (const Status appended = AppendOwnersLine(*settings_.run.historyFile, run, outcome, additions); !appended)
      Notice(appended.Reason());
  } else if (!run.historyError.empty()) {
    Notice(run.historyError);
  }
  const std::string now = IsoLocalTimeNow(); // "2026-12-16T06:04:56.210+01:00"
  // The sample above gives the date "2026-12-16" and the time "06:04:56". A text shorter than 19
  // characters is kept whole as the time.
  lastResult_ = {.date = now.substr(0, 10), .time = now.size() >= 19 ? now.substr(11, 8) : now, .row = row};

  // Copied because run, and its port with it, ends at Forget below.
  const std::string port = run.port;
  const bool unplugged = row.state == RowState::Unplugged;
  info_.erase(run.id);
  engine_->Forget(run.id); // run is gone from here on
  // Called before the next StartRun, so a listener hears of this end before it hears of the port's
  // new start.
  if (callbacks_.finished) callbacks_.finished(row);
  if (batch_) {
    lastRows_[port] = row; // a batch shows every port given to its end
  } else if (ports_.RunEnded(port)) {
    // After Stop the port gets neither a new run nor a row here.
    if (watching_) StartRun(port);
  } else if (ports_.IsPresent(port) || unplugged || settings_.keepRows) {
    row.present = ports_.IsPresent(port);
    // Again only what did not get its update through; not a unit updated or left alone.
    row.retry = (row.state == RowState::Failed || row.state == RowState::Cancelled) && row.present;
    lastRows_[port] = row; // shown until the logger is unplugged (an unplugged run: until it is back)
  } else {
    counted_.erase(port); // gone during its end: nothing of it is kept
  }
  if (callbacks_.changed) callbacks_.changed();
}

void StationModel::Notice(const std::string& text) {
  if (callbacks_.notice) callbacks_.notice(text);
}

std::vector<PortRow> StationModel::Rows() const {
  std::map<std::string, PortRow> rows(lastRows_);
  for (long long id : engine_->Ids())
    if (const auto* run = engine_->Find(id); run != nullptr) rows[run->port] = RowOf(*run);
  std::vector<PortRow> out;
  for (auto& [port, row] : rows) {
    // The stored flag is only a candidate; it holds while the station is watching and the port has
    // no run.
    row.retry = row.retry && watching_ && !ports_.IsRunning(port);
    out.push_back(std::move(row));
  }
  // The map orders ports by bytes, which puts COM10 before COM9; this sort puts them in natural
  // order.
  std::stable_sort(out.begin(), out.end(),
                   [](const PortRow& a, const PortRow& b) { return NaturalLess(a.port, b.port); });
  return out;
}

StationCounts StationModel::Counts() const {
  StationCounts counts = counts_;
  // Taken from the engine at the time of the call; counts_ itself holds only finished outcomes.
  counts.running = static_cast<int>(engine_->Running());
  return counts;
}

// A run whose port went away shows Unplugged while its child is still ending, so false does not
// prove that the run is over; the row's running field tells that.
bool IsRunningState(RowState state) {
  return state == RowState::WaitingForLogger || state == RowState::Identifying || state == RowState::Updating ||
         state == RowState::Waiting;
}

} // namespace zol::runs
