#pragma once
// One line of a child run's event stream (the command line's --json output) read back into what it
// says: the reading end of the stream whose writing end is EventStream.h. The child writes one JSON object per line; a line that is not one (a message of the C
// runtime, a crash text) is kept as text. An event that carries a worker notification carries the
// typed event the child read from it as well ("fact"); the parent takes that as it is, so the
// notifications are read into their meaning in one place, the run that received them. The texts
// read out (text, advice, the entry's name) are the exact ones again: the stream has them escaped
// for the record (RecordTexts.h); `object` stays as it was read.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "events/WorkerEvents.h"
#include "runs/Advice.h"

namespace zol::runs {

struct RunEvent {
  enum class Kind {
    Start,        // a worker started (again, after a repeat)
    Progress,     // percent
    Repeat,       // the run is repeated after a communication error
    Notification, // any other notification: code, value and the report text, if any
    Result,       // the final result: code, value, text, exitStatus, errorCode, advice, stage
    Wait,         // a wait of the run begins: what, seconds, text
    Stage,        // the run reached a stage: stage
    Other,        // a JSON object of another kind
    Text,         // not an event: the line as it is
  };
  Kind kind = Kind::Text;
  std::optional<std::int32_t> code; // the worker's notification code, where the event has one
  std::optional<std::int32_t> value;
  std::optional<int> percent;            // Progress
  std::string text;                      // the report text ("" where none); the whole line for Text
  int exitStatus = 1;                    // Result
  bool success = false;                  // Result: the update was completed and confirmed
  std::optional<std::int32_t> errorCode; // Result: the error code of a failed run (0: foreign exception)
  std::string advice;                    // Result: what happened, the unit's state, what to do
  std::optional<RunStage> stage;         // Result, Stage: how far the run got, where it says so
  bool unplugged = false;                // Result: the port went away during the run
  std::vector<std::string> toolErrors;   // Result: the DFU tool's "Error: ..." lines
  std::optional<std::string> trace;      // Result: the trace file that is kept
  std::string traceError;                // Result: why the run has no trace ("" where it has, or none was asked)
  bool recorded = false;                 // Result: the run wrote its history line itself
  std::string historyError;              // Result: why its history line could not be written
  std::string what;                      // Wait: "start", "hand-over", "restart", "repeat"
  double seconds = 0;                    // Wait: its whole length
  std::optional<int> attempt;            // Start, Repeat: the attempt (for Repeat the one that failed)
  std::optional<WorkerEvent> fact;       // Notification, Progress, Repeat: the typed event, where it has one
  nlohmann::json object;                 // the event as read; null for Text
};

RunEvent ParseRunEvent(const std::string& line);

// A typed event as the stream's "fact" object: "kind" and its fields (docs/events-schema.md), e.g.
// {"kind":"entry","index":1,"name":"WLAN ZOL610W2D","version":"1.04"}. Version words are written
// as "major.minor" (VersionText). The stream writes no "finished" fact: its result event stands
// for the final notification.
nlohmann::json FactJson(const WorkerEvent& event);
// The typed event of a "fact" object; none for an unknown kind or a field missing or out of range.
std::optional<WorkerEvent> FactFromJson(const nlohmann::json& fact);

} // namespace zol::runs
