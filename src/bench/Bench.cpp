#include "bench/Bench.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "runs/IdentityText.h"
#include "runs/IsoTime.h"
#include "runs/PortIdentity.h"
#include "runs/RunClass.h"

namespace zol::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Tabs and line ends would break the copied list's columns and lines.
std::string Cell(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return text;
}

} // namespace

Bench::Bench(Post post, std::function<void()> changed, std::function<void(const std::string&)> notice,
             std::chrono::milliseconds stopTimeout)
    : post_(std::move(post)), changed_(std::move(changed)), notice_(std::move(notice)) {
  std::weak_ptr<bool> alive = alive_;
  engine_ = std::make_unique<runs::ChildRuns>(
      [this, alive](runs::ChildMessage m) {
        post_([this, alive, m = std::move(m)]() mutable {
          if (alive.lock()) OnChild(std::move(m));
        });
      },
      stopTimeout);
}

Bench::~Bench() {
  StopWatch();
  // Nothing posted from here on reaches this object; the engine winds its runs up as it goes.
  alive_.reset();
  engine_.reset();
}

std::optional<std::string> Bench::Start(const BenchSettings& settings) {
  if (watching_) return std::nullopt;
  if (engine_->Running() > 0) return "The runs of the last watch are still ending.";
  try {
    history_.emplace(settings.historyFile);
  } catch (const std::exception& e) {
    return e.what();
  }
  settings_ = settings;
  ports_ = runs::StationPorts();
  lastRows_.clear();
  watching_ = true;
  const long long id = ++watchId_;
  watch_ = std::make_unique<TPortWatch>(
      TPortWatch::TSettings{[patterns = settings_.patterns] { return runs::ListWatchedPorts(patterns); },
                            settings_.rescanInterval, true});
  std::weak_ptr<bool> alive = alive_;
  watcher_ = std::thread([this, alive, id, watch = watch_.get()] {
    while (auto ports = watch->Next())
      post_([this, alive, id, ports = std::move(*ports)] {
        if (alive.lock()) OnPorts(id, ports);
      });
  });
  changed_();
  return std::nullopt;
}

void Bench::StopWatch() {
  if (watch_) watch_->Stop();
  if (watcher_.joinable()) watcher_.join();
  watch_.reset();
}

void Bench::Stop() {
  if (!watching_) return;
  watching_ = false;
  StopWatch();
  engine_->CancelAll();
  changed_();
}

void Bench::Retry(const std::string& port) {
  if (!watching_) return;
  const auto last = lastRows_.find(port);
  if (last == lastRows_.end() || !last->second.retry) return;
  if (ports_.Retry(port)) StartRun(port);
  changed_();
}

void Bench::OnPorts(long long watch, const std::vector<TPresentPort>& present) {
  if (watch != watchId_ || !watching_) return;
  const runs::StationPorts::Changes changes = ports_.Update(present);
  for (const auto& port : changes.removed) {
    bool running = false;
    for (auto& [id, info] : info_)
      if (const auto* run = engine_->Find(id); run != nullptr && run->port == port && !run->ended) {
        info.unplugged = true;
        running = true;
      }
    if (!running) lastRows_.erase(port);
  }
  for (const auto& port : changes.start) StartRun(port);
  changed_();
}

void Bench::StartRun(const std::string& port) {
  lastRows_.erase(port);
  const auto usb = runs::UsbIdentityOf(port);
  const long long id = engine_->NextId();
  std::vector<std::string> argv{settings_.program, "--port", port, "--json", "--history", history_->PathFor(id)};
  argv.insert(argv.end(), settings_.runOptions.begin(), settings_.runOptions.end());
  if (!settings_.windowOptions.empty()) {
    argv.push_back("--");
    argv.insert(argv.end(), settings_.windowOptions.begin(), settings_.windowOptions.end());
  }
  info_[id] = RunInfo{usb, false};
  engine_->Start(port, argv);
}

void Bench::OnChild(runs::ChildMessage message) {
  const runs::ChildRuns::Update update = engine_->Take(std::move(message));
  if (update.kind == runs::ChildRuns::Update::Kind::None) return;
  const runs::ChildRunState* run = engine_->Find(update.run);
  if (run == nullptr) return;
  if (update.kind == runs::ChildRuns::Update::Kind::Ended) {
    Finish(*run);
    return;
  }
  auto info = info_.find(update.run);
  if (info != info_.end()) {
    if (update.event.kind == runs::RunEvent::Kind::Progress) info->second.progress = true;
    if (update.event.kind == runs::RunEvent::Kind::Start) info->second.progress = false;
  }
  changed_();
}

BenchRow Bench::RowOf(const runs::ChildRunState& run) const {
  const runs::RunRecord& record = run.identity.Record();
  BenchRow row;
  row.port = run.port;
  row.run = run.id;
  const auto info = info_.find(run.id);
  if (info != info_.end() && info->second.usb) row.serial = info->second.usb->serial;
  row.logger = runs::LoggerText(record);
  row.unit = runs::UnitClassText(record);
  row.before = runs::VersionBeforeText(record);
  row.after = runs::VersionAfterText(record);
  row.percent = run.percent;
  row.text = run.resultText.value_or(run.lastText);
  row.elapsed = run.Elapsed(Clock::now());
  if (!run.ended) {
    const bool progress = info != info_.end() && info->second.progress;
    row.state = progress || record.entry ? RowState::Updating
                : record.loggerClass    ? RowState::Identifying
                                        : RowState::WaitingForLogger;
    return row;
  }
  switch (runs::ClassifyRun(run.exitStatus, false)) {
  case runs::RunClass::Succeeded:
    row.state = RowState::Done;
    break;
  case runs::RunClass::Cancelled:
    row.state = RowState::Cancelled;
    break;
  case runs::RunClass::Failed:
    row.state = info != info_.end() && info->second.unplugged ? RowState::Unplugged : RowState::Failed;
    break;
  }
  return row;
}

void Bench::Finish(const runs::ChildRunState& run) {
  BenchRow row = RowOf(run);
  switch (row.state) {
  case RowState::Done:
    ++counts_.updated;
    break;
  case RowState::Cancelled:
    ++counts_.cancelled;
    break;
  default:
    ++counts_.failed;
    break;
  }
  if (history_) {
    const auto info = info_.find(run.id);
    const nlohmann::json additions = {
        {"run", run.id}, {"usb", runs::UsbJson(info != info_.end() ? info->second.usb : std::nullopt)}};
    if (const auto error = history_->Append(run, additions)) notice_(*error);
  }
  results_.push_back({runs::LocalClockNow(), row.port, row.serial, row.logger, row.before, row.after, ResultText(row), row.advice});

  const std::string port = run.port;
  const bool unplugged = row.state == RowState::Unplugged;
  info_.erase(run.id);
  engine_->Forget(run.id); // run is gone from here on
  if (ports_.RunEnded(port)) {
    if (watching_) StartRun(port);
  } else if (ports_.IsPresent(port) || unplugged) {
    row.retry = row.state != RowState::Done && !unplugged;
    lastRows_[port] = row; // shown until the logger is unplugged (an unplugged run: until it is back)
  }
  changed_();
}

std::vector<BenchRow> Bench::Rows() const {
  std::map<std::string, BenchRow> rows(lastRows_);
  for (long long id : engine_->Ids())
    if (const auto* run = engine_->Find(id); run != nullptr) rows[run->port] = RowOf(*run);
  std::vector<BenchRow> out;
  for (auto& [port, row] : rows) {
    row.retry = row.retry && watching_ && !ports_.IsRunning(port);
    out.push_back(std::move(row));
  }
  return out;
}

BenchCounts Bench::Counts() const {
  BenchCounts counts = counts_;
  counts.running = static_cast<int>(engine_->Running());
  return counts;
}

std::string Bench::ResultsText() const {
  std::string text = "Time\tPort\tSerial\tLogger\tBefore\tAfter\tResult\n";
  for (const auto& r : results_)
    text += Cell(r.time) + '\t' + Cell(r.port) + '\t' + Cell(r.serial) + '\t' + Cell(r.logger) + '\t' +
            Cell(r.before) + '\t' + Cell(r.after) + '\t' + Cell(r.result) + '\n';
  return text;
}

} // namespace zol::bench
