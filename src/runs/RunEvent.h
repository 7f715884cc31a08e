#pragma once
// One line of a child run's event stream (the command line's --json output) read back into what it
// says. The child writes one JSON object per line; a line that is not one (a message of the C
// runtime, a crash text) is kept as text.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zol::runs {

struct RunEvent {
  enum class Kind {
    Start,        // a worker started (again, after a repeat)
    Progress,     // percent
    Repeat,       // the run is repeated after a communication error
    Notification, // any other notification: code, value and the report text, if any
    Result,       // the final result: code, value, text, exitStatus
    Other,        // a JSON object of another kind
    Text,         // not an event: the line as it is
  };
  Kind kind = Kind::Text;
  std::optional<std::int32_t> code;  // the worker's notification code, where the event has one
  std::optional<std::int32_t> value;
  std::optional<int> percent;        // Progress
  std::string text;                  // the report text ("" where none); the whole line for Text
  int exitStatus = 1;                // Result
  nlohmann::json object;             // the event as read; null for Text
};

RunEvent ParseRunEvent(const std::string& line);

} // namespace zol::runs
