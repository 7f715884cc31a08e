/*
 * Builds the history line for a run whose child recorded none, from the state the parent kept, and
 * appends it to the history file.
 */
#include "runs/ChildHistory.h"

#include "runs/IsoTime.h"
#include "runs/RecordTexts.h"

namespace zol::runs {

bool NeedsOwnersLine(const ChildRunState& run) { return !run.recorded; }

Status AppendOwnersLine(const std::string& file, const ChildRunState& run, const Outcome& outcome,
                        const nlohmann::json& additions) {
  // A copy, because Finish, SetTrace and SetEnd change the recorder while run stays as it is.
  RunRecorder recorder = run.recorder;
  // The record's code is the error code (0 for a foreign exception, as the child writes it).
  const int code = run.resultCode ? (*run.resultCode == cForeignFailureCode ? 0 : *run.resultCode) : -1;
  recorder.Finish(code, run.resultText.value_or(""), outcome.exitStatus, IsoLocalTimeNow(), outcome.advice);
  recorder.SetTrace(run.trace.value_or(""), run.traceError);
  recorder.SetEnd(run.stage, run.unplugged, run.toolErrors);
  nlohmann::json record = UnescapedRecord(HistoryJson(recorder.Record()));
  if (!run.resultCode) record["result_code"] = nullptr; // no result came
  // Runs after the record's own fields are set, so an addition with the same key replaces the
  // field, and before RecordTexts, so its texts are escaped too.
  for (const auto& [key, value] : additions.items()) record[key] = value;
  record = RecordTexts(record);
  return AppendHistoryLine(file, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace zol::runs
