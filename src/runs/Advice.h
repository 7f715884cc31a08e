#pragma once
// The technician's sentence for how a run ended: what happened, the state the unit is left in, and
// what to do next. The window keeps its own fixed result texts; the command line, its event stream,
// the history and the child-run front ends show this sentence beside them.
#include <optional>
#include <string>
#include <string_view>

namespace zol::runs {

// How far a run got with the unit.
enum class RunStage {
  BeforeUnit, // the unit was not programmed yet: nothing was written to it
  Transfer,   // the firmware was chosen and was being sent to the unit
  ReadBack,   // after the transfer: the unit's restart and the read-back of its version
};

// The result code a failed run with error code 0 (an unexpected, foreign exception) is advised by;
// 0 itself means success.
inline constexpr int cForeignFailureCode = -1;

// resultCode: 0 success, else the run's error code (10, 11, 20, 30, 40, 41, 45, 47, 70, 71,
// 100..104, cForeignFailureCode; any other code gets a general sentence); std::nullopt: the run's
// program ended without a result (it died). detail: for code 10 the reason the port was refused
// ("in use by minicom (pid 4711)", ...), may be empty. Never empty.
std::string AdviceFor(std::optional<int> resultCode, RunStage stage, const std::string& detail = {});

// "before-unit", "transfer", "read-back".
const char* StageName(RunStage stage);
std::optional<RunStage> StageFromName(std::string_view name);

// The hint at a repeat, attempt = the number of the attempt that got no answer:
// "No answer from the logger (attempt 4): check the cable and that the logger is switched on".
std::string RepeatHint(int attempt);

} // namespace zol::runs
