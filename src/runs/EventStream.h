#pragma once
// The machine-readable event stream of --json, its writing end (the reading end, where a parent
// reads a child run's stream back, is RunEvent.h): one JSON object per line for every event of a run.
// Every object carries "schema" (cEventSchema), "event", "time" and "port"; the fields per event
// are documented in docs/events-schema.md. The builders are pure; EventWriter puts one object per
// line on a stream and flushes it, so a reader sees each event as it happens.
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <chrono>
#include <string>

#include "comm/WaitKind.h"
#include "events/WorkerEvents.h"
#include "runs/Advice.h"

namespace zol::runs {

inline constexpr const char* cEventSchema = "zol-ke-update-events/1";

// What a run was asked to do: "update", "read-info-only" or "header-check".
struct StartInfo {
  std::string port;
  std::string command;
  std::int32_t cmd = 0;            // the worker's command number (0, or the value of the repeat)
  int attempt = 1;                 // 1 for the first worker of the run, 2.. for repeats
  std::optional<std::string> text; // the report line of the start
};

// Short name of a notification code ("class", "progress", ...), "unknown" for others.
const char* NotificationName(std::int32_t code);

nlohmann::json StartEvent(const StartInfo& info, const std::string& time);
// Notification code/value with the report text the window shows for it (null when it shows none).
// Progress (1) and repeat (13) give the events "progress" and "repeat", every other code
// "notification"; the final notifications 0 and 10 belong in ResultEvent. fact: the typed event the
// run read from the notification (WorkerEventReader), written as the object's "fact" when there is
// one.
nlohmann::json NotificationEvent(const std::string& port, std::int32_t code, std::int32_t value,
                                 const std::optional<std::string>& text, const std::string& time,
                                 const std::optional<WorkerEvent>& fact = std::nullopt);
// A repeat (13) with the attempt that got no answer and the hint for it (RepeatHint).
nlohmann::json RepeatEvent(const std::string& port, std::int32_t value, const std::optional<std::string>& text,
                           int attempt, const std::string& time, const std::optional<WorkerEvent>& fact = std::nullopt);
// "start", "hand-over", "restart", "repeat".
const char* WaitName(WaitKind what);
// What the wait is for: "Waiting for the unit to restart", ...
const char* WaitPurpose(WaitKind what);
// A wait begins: what, its whole length in seconds (1.5 for the repeat pause) and its purpose.
nlohmann::json WaitEvent(const std::string& port, WaitKind what, std::chrono::milliseconds length,
                         const std::string& time);
// The run reached a stage: "transfer" as the image's first byte goes on the line, "read-back" as
// the unit restarts after it.
nlohmann::json StageEvent(const std::string& port, RunStage stage, const std::string& time);
// The final notification (0 or 10), its text and the exit status of the program, with how far the
// run got and the technician's sentence for it.
nlohmann::json ResultEvent(const std::string& port, std::int32_t code, std::int32_t value, const std::string& text,
                           int exitStatus, RunStage stage, const std::string& advice, const std::string& time);

// Writes objects as single lines, their texts escaped as RecordTexts writes them; safe to call
// from several threads.
class EventWriter {
public:
  explicit EventWriter(std::ostream& out) : out_(out) {}
  void Write(const nlohmann::json& event);

private:
  std::mutex mutex_;
  std::ostream& out_;
};

} // namespace zol::runs
