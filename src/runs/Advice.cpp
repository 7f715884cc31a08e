/*
 * Turns a run's stage into its name and back, and words the hint for an attempt that got no
 * answer.
 */
#include "runs/Advice.h"

#include <array>

namespace zol::runs {

const char* StageName(RunStage stage) {
  switch (stage) {
  case RunStage::Transfer:
    return "transfer";
  case RunStage::ReadBack:
    return "read-back";
  case RunStage::BeforeUnit:
    break;
  }
  return "before-unit";
}

std::optional<RunStage> StageFromName(std::string_view name) {
  // Matches against StageName itself, so both directions share one spelling; "Transfer" with a
  // capital finds nothing.
  for (const RunStage stage : {RunStage::BeforeUnit, RunStage::Transfer, RunStage::ReadBack})
    if (name == StageName(stage)) return stage;
  return std::nullopt;
}

std::string RepeatHint(int attempt) {
  return "No answer from the logger (attempt " + std::to_string(attempt) +
         "): check the cable and that the logger is switched on";
}

} // namespace zol::runs
