#pragma once
// The technician's sentence for how a run ended: what happened, the state the unit is left in, and
// what to do next. The window keeps its own fixed result texts; the command line, its event stream,
// the history and the child-run front ends show this sentence beside them.
#include <optional>
#include <string>
#include <string_view>

namespace zol::runs {

// How far a run got with the unit, as the line showed it.
enum class RunStage {
  BeforeUnit, // nothing of the image went on the line: nothing was written to the unit
  Transfer,   // from the image's first byte on the line (WLAN: the first data block; BLE: the DFU
              // tool's first data object)
  ReadBack,   // after a transfer: the unit's restart and the read-back of its version
};

// The stage of one run: it never goes back, also over repeats (a later attempt cannot undo what an
// earlier one wrote), and the read-back counts only after a transfer (a BLE run whose DFU tool
// failed before its first data object still waits for the unit's restart, with nothing written).
class StageTracker {
public:
  // The image's first byte went on the line. True when the stage changed.
  bool OnTransfer() { return Reach(RunStage::Transfer); }
  // The unit's restart after programming begins. True when the stage changed.
  bool OnRestart() { return stage_ != RunStage::BeforeUnit && Reach(RunStage::ReadBack); }
  RunStage Stage() const { return stage_; }

private:
  bool Reach(RunStage stage) {
    if (static_cast<int>(stage) <= static_cast<int>(stage_)) return false;
    stage_ = stage;
    return true;
  }
  RunStage stage_ = RunStage::BeforeUnit;
};

// The result code a failed run with error code 0 (an unexpected, foreign exception) is advised by;
// 0 itself means success.
inline constexpr int cForeignFailureCode = -1;

// The outcome table's sentence (runs/Outcome.cpp). resultCode: 0 success, else the run's error
// code (10, 11, 20, 30, 40, 41, 45, 47, 70, 71, 72, 100..104, cForeignFailureCode; any other code
// gets a general sentence); std::nullopt: the run's program ended without a result (it died).
// detail: for code 10 the reason the port was refused ("in use by minicom (pid 4711)", ...), may
// be empty. Never empty. A run whose port went away gets its sentence from ClassifyEnd.
std::string AdviceFor(std::optional<int> resultCode, RunStage stage, const std::string& detail = {});

// "before-unit", "transfer", "read-back".
const char* StageName(RunStage stage);
std::optional<RunStage> StageFromName(std::string_view name);

// The hint at a repeat, attempt = the number of the attempt that got no answer:
// "No answer from the logger (attempt 4): check the cable and that the logger is switched on".
std::string RepeatHint(int attempt);

} // namespace zol::runs
