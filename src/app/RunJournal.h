#pragma once
// What the main window keeps of one run besides its fixed texts, without widgets: how far the run
// got with the unit, why the port was refused, and the run's record. At the run's end it gives the
// technician's sentence for the result box and the run's history line.
//
// Threading: every member runs on the UI thread; the worker's waits and port refusals reach it
// through the window's queue, in order with the notifications.
#include <cstdint>
#include <optional>
#include <string>

#include "comm/CommThread.h"
#include "comm/WaitKind.h"
#include "presenter/Presenter.h"
#include "runs/Advice.h"
#include "runs/RunHistory.h"

namespace zol::app {

// How a run's end is told beyond the fixed texts.
struct RunEnd {
  // The technician's sentence: what happened, the unit's state, what to do next.
  std::string advice;
  // The result box's informative text, under the fixed text: the sentence, and the port's refusal
  // where the sentence does not name it. Empty: none.
  std::string note;
  // The run's line for the history file (one JSON object); none for a "Read info only" run.
  std::optional<std::string> historyLine;
};

class RunJournal {
public:
  // A worker of a run starts: attempt 1 begins a new run on port at startTime (ISO 8601), a later
  // one is the run's repeat. readInfoOnly: the run only reads the logger's and the unit's identity.
  void WorkerStarted(int attempt, const std::string& port, bool readInfoOnly, const std::string& startTime);
  // Every notification of the run, before the presenter handles it; firmwareIndex is
  // giFirmwareIndex at that moment.
  void OnNotification(std::int32_t code, std::int32_t value, std::int32_t firmwareIndex);
  // A wait the worker announced.
  void OnWait(WaitKind what);
  // The worker's port was refused (the run then ends with error code 10).
  void OnPortRefused(const PortRefusal& refusal);

  // The image's first byte went on the line (the worker's onTransfer).
  void OnTransfer() { stage_.OnTransfer(); }
  // An error line of the DFU tool (the worker's onToolError).
  void OnToolError(const std::string& line) { toolErrors_.push_back(line); }

  // How far the run got with the unit, as its line showed it. It never goes back, also over
  // repeats: a later attempt cannot undo what an earlier one wrote.
  runs::RunStage Stage() const { return stage_.Stage(); }
  // A run has begun and not yet ended.
  bool Active() const { return recorder_.has_value(); }

  // The run ended with this outcome at endTime; the journal is then free for the next run. usb: the
  // port's adapter as the history records it (null for none).
  RunEnd Finish(const RunOutcome& outcome, const std::string& endTime, const nlohmann::json& usb);
  // The window closed during the run, which is left where it stands: its line says it ended
  // without a result. None when no run is active or the run only reads information.
  std::optional<std::string> Abandon(const std::string& endTime, const nlohmann::json& usb);

private:
  std::string HistoryLine(runs::RunRecord record, const nlohmann::json& usb) const;

  std::optional<runs::RunRecorder> recorder_;
  runs::StageTracker stage_;
  std::vector<std::string> toolErrors_;
  std::optional<PortRefusal> refusal_;
  bool readInfoOnly_ = false;
  long long runs_ = 0; // runs begun since the window opened: the history's "run"
};

// The result box's informative text for an outcome at stage, with the port's refusal where there
// was one. Empty for "Read info only" (error code 70), whose sentence speaks of the command line.
std::string ResultNote(const RunOutcome& outcome, runs::RunStage stage, const std::optional<PortRefusal>& refusal);
// The technician's sentence for an outcome at stage.
std::string AdviceForOutcome(const RunOutcome& outcome, runs::RunStage stage,
                             const std::optional<PortRefusal>& refusal);

} // namespace zol::app
