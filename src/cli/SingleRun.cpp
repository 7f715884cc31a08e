#include "cli/SingleRun.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "cli/CancelSignals.h"
#include "cli/ConsoleView.h"
#include "cli/LatencyAdvice.h"
#include "cli/MessageLoop.h"
#include "cli/TextEscape.h"
#include "comm/CommThread.h"
#include "comm/Notifications.h"
#include "comm/PortDevices.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"
#include "platform/SleepBlock.h"
#include "runs/Advice.h"
#include "runs/EventStream.h"
#include "runs/IsoTime.h"
#include "runs/Outcome.h"
#include "runs/RecordTexts.h"
#include "runs/RunHistory.h"
#include "runs/TraceFolder.h"

namespace zol::cli {

using runs::IsoLocalTimeNow;

namespace {

#ifdef _WIN32
// Linux shortens an FTDI adapter's latency timer itself while the port is open; on Windows only an
// administrator can, so the run says how and what it would save.
void TellLatencyAdvice(const std::string& port, std::ostream& err) {
  const auto devices = ListPortDevices();
  const PortDevice* device = FindPortDevice(devices, port);
  if (const auto advice = LatencyTimerAdvice(port, device ? device->latencyTimerMs : std::nullopt))
    err << *advice << '\n' << std::flush;
}
#endif

// The run: its view, the worker's hooks into the loop, the loop's handlers, and its end (what the
// technician is told, the trace, the history line, the result event). The worker's hooks post to
// the loop, so everything but the port's refusal is touched on the loop's thread only.
class SingleRun {
public:
  SingleRun(const CliOptions& options, const CliSeams& seams, std::ostream& out, std::ostream& err,
            SingleRunSetup setup);
  SingleRun(const SingleRun&) = delete;
  SingleRun& operator=(const SingleRun&) = delete;

  // Starts the run, handles its events until the final one and ends it; the exit status.
  int Run();

private:
  static ConsoleView::Settings ViewSettings(const CliOptions& options, const SingleRunSetup& setup, std::ostream& err);
  void HookWorker();
  void OnWorkerStart(std::int32_t cmd, const std::string& port);

  void OnNotification(std::int32_t code, std::int32_t value);
  void OnCancel();
  void OnWait(WaitKind what, std::chrono::milliseconds length);
  void TellStage();

  int Finish();
  std::string TellRefusal(const RunOutcome& outcome);
  std::string FinishTrace(int resultCode, const runs::Outcome& end, const std::string& finalText);
  std::optional<std::string> AppendHistory(int resultCode, const std::string& finalText, const runs::Outcome& end);
  void WriteResult(const RunOutcome& outcome, const runs::Outcome& end, const std::string& tracePath,
                   const std::optional<std::string>& historyError);

  const CliOptions& options_;
  std::ostream& err_;
  SingleRunSetup setup_;
  WorkerEnv env_;
  MessageLoop loop_;
  ConsoleView view_;
  // Why the port was refused (set on the worker's thread), for the line after the run that names
  // the holder or the reason.
  std::mutex refusalMutex_;
  std::optional<PortRefusal> refusal_;
  runs::EventWriter events_;
  const std::string command_;
  runs::RunRecorder recorder_;
  int attempt_ = 0;
  // How far the run got with the unit, as the line showed it: the stream tells every step of it.
  runs::StageTracker stage_;
  // The DFU tool's error lines, in order, for the result and the history.
  std::vector<std::string> toolErrors_;
  // The port's device went away while the run had it open: it was unplugged during the run.
  bool unplugged_ = false;
  int cancelRequests_ = 0;
  WorkerLauncher startWorker_;
  Presenter presenter_;
};

SingleRun::SingleRun(const CliOptions& options, const CliSeams& seams, std::ostream& out, std::ostream& err,
                     SingleRunSetup setup)
    : options_(options), err_(err), setup_(std::move(setup)), env_(WorkerEnv::Default()),
      // With --json the events own standard output and the report lines move to standard error.
      view_(options.json ? err : out, loop_, ViewSettings(options, setup_, err)), events_(out),
      command_(options.readInfoOnly ? "read-info-only"
               : options.headerFile ? "header-check"
                                    : "update"),
      recorder_(options.port, IsoLocalTimeNow()),
      presenter_(view_, [this](std::int32_t cmd, const std::string& port) { OnWorkerStart(cmd, port); }) {
  if (seams.clock != nullptr) env_.clock = seams.clock;
  env_.skipUpToDate = options.skipUpToDate;
  env_.trace = setup_.trace;
  HookWorker();
  startWorker_ = MakeWorkerLauncher(loop_, env_);
  if (options.maxRepeats) presenter_.SetRepeatLimit(*options.maxRepeats);
}

ConsoleView::Settings SingleRun::ViewSettings(const CliOptions& options, const SingleRunSetup& setup,
                                              std::ostream& err) {
  ConsoleView::Settings settings;
  settings.port = options.port;
  settings.readInfoOnly = options.readInfoOnly;
  settings.terminal = setup.terminal;
  settings.beep = setup.beep ? &err : nullptr;
  settings.notes = &err;
  return settings;
}

// The worker's hooks: its waits and facts reach the loop in order with its notifications.
void SingleRun::HookWorker() {
  env_.onWait = [this](WaitKind what, std::chrono::milliseconds length) { loop_.PostWait(what, length); };
  env_.onPortRefused = [this](const PortRefusal& r) {
    std::lock_guard lock(refusalMutex_);
    refusal_ = r;
  };
  env_.onTransfer = [this] {
    loop_.PostCall([this] {
      if (stage_.OnTransfer()) TellStage();
    });
  };
  env_.onToolError = [this](const std::string& line) { loop_.PostCall([this, line] { toolErrors_.push_back(line); }); };
  env_.onPortGone = [this] { loop_.PostCall([this] { unplugged_ = true; }); };
}

// Runs right after the presenter reported the start.
void SingleRun::OnWorkerStart(std::int32_t cmd, const std::string& port) {
  view_.EndWait();
  recorder_.OnWorkerStart();
  ++attempt_;
  if (options_.json)
    events_.Write(runs::StartEvent({port, command_, cmd, attempt_, StartText(port)}, IsoLocalTimeNow()));
  startWorker_(cmd, port);
}

int SingleRun::Run() {
  CancelSignals signals([this] { loop_.RequestCancel(); });
  // The machine stays awake until the run has ended (where the system offers it).
  const platform::SleepBlock awake;
#ifdef _WIN32
  TellLatencyAdvice(options_.port, err_);
#endif
  if (!presenter_.StartUpdate(options_.headerFile)) {
    err_ << "The header file cannot be used; nothing was started.\n";
    return cExitUsage;
  }
  loop_.Run({
      [this](std::int32_t code, std::int32_t value) { OnNotification(code, value); },
      [this] { OnCancel(); },
      [this] { return presenter_.LastOutcome().has_value(); },
      [this](WaitKind what, std::chrono::milliseconds length) { OnWait(what, length); },
  });
  // The final notification is the worker's last act; let its thread end before leaving.
  TCommThread::WaitForAllWorkers();
  return Finish();
}

void SingleRun::OnNotification(std::int32_t code, std::int32_t value) {
  if (code != cNT_TEXT) view_.EndWait(); // the worker is past its wait
  // Read into its typed event once: for the run's own record and, with --json, for the stream.
  const std::optional<WorkerEvent> fact = recorder_.OnNotification(code, value, giFirmwareIndex.load());
  const std::optional<std::string> text = presenter_.OnNotification(code, value);
  // The final notifications (and a repeat beyond the limit) end the run: its result event comes
  // after the loop.
  if (presenter_.LastOutcome()) return;
  if (code == cNT_REPEAT) {
    if (options_.json) events_.Write(runs::RepeatEvent(options_.port, value, text, attempt_, IsoLocalTimeNow(), fact));
    view_.AddNote(runs::RepeatHint(attempt_));
    if (presenter_.RepeatPending()) OnWait(WaitKind::Repeat, std::chrono::milliseconds(cRepeatDelayMs));
    return;
  }
  if (options_.json) events_.Write(runs::NotificationEvent(options_.port, code, value, text, IsoLocalTimeNow(), fact));
}

void SingleRun::OnCancel() {
  if (cancelRequests_++ == 0) err_ << "Cancel requested; waiting for the run to stop.\n" << std::flush;
  presenter_.Cancel();
}

void SingleRun::OnWait(WaitKind what, std::chrono::milliseconds length) {
  if (what == WaitKind::Restart && stage_.OnRestart()) TellStage();
  if (options_.json) events_.Write(runs::WaitEvent(options_.port, what, length, IsoLocalTimeNow()));
  view_.ShowWait(runs::WaitPurpose(what), length);
}

void SingleRun::TellStage() {
  if (options_.json) events_.Write(runs::StageEvent(options_.port, stage_.Stage(), IsoLocalTimeNow()));
}

// What the run is, its exit status and what happened, the unit's state and what to do, beside the
// window's final text; then the trace, the history line and the result event.
int SingleRun::Finish() {
  const RunOutcome outcome = *presenter_.LastOutcome();
  const std::string refusalReason = TellRefusal(outcome);
  const int resultCode = outcome.code == cNT_DONE ? 0 : outcome.value == 0 ? runs::cForeignFailureCode : outcome.value;
  const runs::Outcome end = runs::ClassifyEnd({.resultCode = resultCode,
                                               .stage = stage_.Stage(),
                                               .unplugged = unplugged_,
                                               .readInfoOnly = options_.readInfoOnly,
                                               .detail = refusalReason});
  err_ << "What now: " << EscapeControls(end.advice) << '\n' << std::flush;
  const std::string tracePath = FinishTrace(resultCode, end, outcome.text);
  recorder_.SetTrace(tracePath, setup_.traceError);
  recorder_.SetEnd(stage_.Stage(), unplugged_, toolErrors_);
  // The history line first, so that the result event can say whether the run's record is written:
  // a parent that sees no result writes the record of a run that died itself.
  const std::optional<std::string> historyError = AppendHistory(resultCode, outcome.text, end);
  if (options_.json) WriteResult(outcome, end, tracePath, historyError);
  return end.exitStatus;
}

// A port held by another program: the holder named here (the report keeps the window's text).
// Returns the refusal's reason for the outcome table ("" where the port was not refused).
std::string SingleRun::TellRefusal(const RunOutcome& outcome) {
  std::string holder;
  std::string openFailure;
  {
    std::lock_guard lock(refusalMutex_);
    if (refusal_) (refusal_->kind == PortRefusal::Kind::Held ? holder : openFailure) = refusal_->reason;
  }
  // The holder's name is the other program's own (any process may choose its name): escaped like
  // every text shown. A refusal that names no holder ("no lock file can be created") reads as the
  // reason of the port.
  const bool portRefused = outcome.code == cNT_ERROR && outcome.value == cEX_PORT;
  if (portRefused && holder.starts_with("in use"))
    err_ << "zol-ke-update-cli: the port is " << EscapeControls(holder) << '\n';
  else if (portRefused && !(holder.empty() && openFailure.empty()))
    err_ << "zol-ke-update-cli: serial port \"" << EscapeControls(options_.port)
         << "\": " << EscapeControls(holder.empty() ? openFailure : holder) << '\n';
  return !holder.empty() ? holder : openFailure;
}

// The trace ends with the result; an optional one (a station's) is removed after a success unless
// it is to be kept. Returns the path of the trace that is kept ("" for none).
std::string SingleRun::FinishTrace(int resultCode, const runs::Outcome& end, const std::string& finalText) {
  const std::shared_ptr<LineTrace>& trace = setup_.trace;
  if (!trace) return {};
  trace->Event("result " + std::to_string(resultCode) + " exit " + std::to_string(end.exitStatus) + ": " + finalText);
  trace->Close();
  std::string tracePath = trace->Path();
  if (!trace->Complete()) {
    err_ << "zol-ke-update-cli: the trace " << EscapeControls(tracePath) << " is incomplete: it could not be written\n";
    if (options_.optionalTrace && setup_.traceError.empty()) setup_.traceError = "the trace could not be written whole";
  }
  if (options_.optionalTrace) {
    const bool succeeded = end.kind == runs::OutcomeClass::Succeeded || end.kind == runs::OutcomeClass::UpToDate ||
                           end.kind == runs::OutcomeClass::Newer;
    tracePath = runs::SettleTrace(tracePath, succeeded, options_.keepTraces);
    if (tracePath.empty()) setup_.traceError.clear(); // nothing of it is kept, as asked
  }
  return tracePath;
}

// With --history, the run's line; returns why it could not be appended.
std::optional<std::string> SingleRun::AppendHistory(int resultCode, const std::string& finalText,
                                                    const runs::Outcome& end) {
  if (!options_.historyFile) return std::nullopt;
  recorder_.Finish(resultCode == runs::cForeignFailureCode ? 0 : resultCode, finalText, end.exitStatus,
                   IsoLocalTimeNow(), end.advice);
  // The owner's fields (a station's run id, the USB identity) beside the run's own, every text
  // escaped where it is no UTF-8.
  nlohmann::json record = runs::UnescapedRecord(runs::HistoryJson(recorder_.Record()));
  const nlohmann::json fields = runs::UnescapedRecord(setup_.historyFields);
  for (const auto& [key, value] : fields.items())
    if (!record.contains(key)) record[key] = value;
  record = runs::RecordTexts(record);
  const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (const Status appended = runs::AppendHistoryLine(*options_.historyFile, line); !appended) {
    err_ << "zol-ke-update-cli: " << appended.Reason() << '\n';
    return appended.Reason();
  }
  return std::nullopt;
}

// With --json, the result event: the stream's last line.
void SingleRun::WriteResult(const RunOutcome& outcome, const runs::Outcome& end, const std::string& tracePath,
                            const std::optional<std::string>& historyError) {
  nlohmann::json result = runs::ResultEvent(options_.port, outcome.code, outcome.value, outcome.text, end.exitStatus,
                                            stage_.Stage(), end.advice, IsoLocalTimeNow());
  result["unplugged"] = unplugged_;
  result["tool_errors"] = toolErrors_;
  if (setup_.trace || options_.optionalTrace) {
    result["trace"] = tracePath.empty() ? nlohmann::json() : nlohmann::json(tracePath);
    if (!setup_.traceError.empty()) result["trace_error"] = setup_.traceError;
  }
  if (options_.historyFile) {
    result["recorded"] = !historyError;
    if (historyError) result["history_error"] = *historyError;
  }
  events_.Write(result);
}

} // namespace

int RunSingle(const CliOptions& options, const CliSeams& seams, std::ostream& out, std::ostream& err,
              SingleRunSetup setup) {
  gCommThreadClass = &MakeKECommThread;
  SingleRun run(options, seams, out, err, std::move(setup));
  return run.Run();
}

} // namespace zol::cli
