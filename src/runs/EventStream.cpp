/*
 * Builds the JSON object for each kind of run event and writes it out as one line. The builders
 * start from Base, which sets the fields common to all events, and add their own; RepeatEvent gets
 * there through NotificationEvent. They share no state, so the one lock is in EventWriter::Write,
 * which turns the finished object into text before it takes the lock.
 */
#include "runs/EventStream.h"

#include "comm/Notifications.h"
#include "runs/RecordTexts.h"
#include "runs/RunEvent.h"

namespace zol::runs {

namespace {

nlohmann::json Base(const char* event, const std::string& port, const std::string& time) {
  return {{"schema", cEventSchema}, {"event", event}, {"time", time}, {"port", port}};
}

// Keeps the key with a null, so a reader can tell "no text" from an empty one.
nlohmann::json TextOrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

} // namespace

const char* NotificationName(std::int32_t code) {
  switch (code) {
  case cNT_DONE:
    return "done";
  case cNT_PROGRESS:
    return "progress";
  case cNT_ERROR:
    return "error";
  case cNT_REPEAT:
    return "repeat";
  case cNT_CLASS:
    return "class";
  case cNT_VERSION:
    return "version";
  case cNT_PLATFORM:
    return "platform";
  case cNT_PRINT:
    return "print";
  case cNT_UPDATE_CLASS:
    return "update_class";
  case cNT_UPDATE:
    return "update";
  case cNT_CHECK:
    return "check";
  case cNT_TEXT:
    return "text";
  // The number itself still goes out as "code", so an unnamed notification stays identifiable.
  default:
    return "unknown";
  }
}

nlohmann::json StartEvent(const StartInfo& info, const std::string& time) {
  auto j = Base("start", info.port, time);
  j["command"] = info.command;
  j["cmd"] = info.cmd;
  j["attempt"] = info.attempt;
  j["text"] = TextOrNull(info.text);
  return j;
}

nlohmann::json NotificationEvent(const std::string& port, std::int32_t code, std::int32_t value,
                                 const std::optional<std::string>& text, const std::string& time,
                                 const std::optional<WorkerEvent>& fact) {
  const char* event = code == cNT_PROGRESS ? "progress" : code == cNT_REPEAT ? "repeat" : "notification";
  auto j = Base(event, port, time);
  j["code"] = code;
  j["name"] = NotificationName(code);
  j["value"] = value;
  // Progress carries its value twice, as "value" like the other notifications and as "percent".
  if (code == cNT_PROGRESS) j["percent"] = value;
  j["text"] = TextOrNull(text);
  // Unlike "text", the key is left out when there is no fact.
  if (fact) j["fact"] = FactJson(*fact);
  return j;
}

nlohmann::json RepeatEvent(const std::string& port, std::int32_t value, const std::optional<std::string>& text,
                           int attempt, const std::string& time, const std::optional<WorkerEvent>& fact) {
  // Passing cNT_REPEAT is what names the event "repeat"; attempt and hint are then added on top.
  auto j = NotificationEvent(port, cNT_REPEAT, value, text, time, fact);
  j["attempt"] = attempt;
  j["hint"] = RepeatHint(attempt);
  return j;
}

const char* WaitName(WaitKind what) {
  switch (what) {
  case WaitKind::HandOver:
    return "hand-over";
  case WaitKind::Restart:
    return "restart";
  case WaitKind::Repeat:
    return "repeat";
  // Leaves the switch for the return below, which also covers a value outside the enum.
  case WaitKind::Start:
    break;
  }
  return "start";
}

const char* WaitPurpose(WaitKind what) {
  switch (what) {
  case WaitKind::HandOver:
    return "Waiting for the line to pass to the unit";
  case WaitKind::Restart:
    return "Waiting for the unit to restart";
  case WaitKind::Repeat:
    return "Waiting before the next attempt";
  case WaitKind::Start:
    break;
  }
  return "Waiting for the logger to start";
}

nlohmann::json WaitEvent(const std::string& port, WaitKind what, std::chrono::milliseconds length,
                         const std::string& time) {
  auto j = Base("wait", port, time);
  j["what"] = WaitName(what);
  // Whole seconds are written as an integer and others as a fraction: 2000 ms gives 2, 1500 ms
  // gives 1.5.
  if (length.count() % 1000 == 0) j["seconds"] = length.count() / 1000;
  else j["seconds"] = static_cast<double>(length.count()) / 1000.0;
  j["text"] = WaitPurpose(what);
  return j;
}

nlohmann::json StageEvent(const std::string& port, RunStage stage, const std::string& time) {
  auto j = Base("stage", port, time);
  j["stage"] = StageName(stage);
  return j;
}

nlohmann::json ResultEvent(const std::string& port, std::int32_t code, std::int32_t value, const std::string& text,
                           int exitStatus, RunStage stage, const std::string& advice, const std::string& time) {
  auto j = Base("result", port, time);
  const bool success = code == cNT_DONE;
  j["code"] = code;
  j["value"] = value;
  j["success"] = success;
  // Null on success, so a failure whose value is 0 stays distinct: it has success false and
  // error_code 0, which ChildRuns::Take turns into cForeignFailureCode.
  j["error_code"] = success ? nlohmann::json(nullptr) : nlohmann::json(value);
  j["text"] = text;
  j["exit_status"] = exitStatus;
  j["stage"] = StageName(stage);
  j["advice"] = advice;
  return j;
}

void EventWriter::Write(const nlohmann::json& event) {
  // Every byte of a text (a port's path that is no UTF-8, a unit's dump) is kept in an escape: the
  // line is all UTF-8, and a parent reading it gets the exact texts back.
  const std::string line = RecordTexts(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  // Held over both the write and the flush, so lines from several threads cannot mix. The line
  // holds a single line break, its last character, because JSON escapes those inside texts.
  std::lock_guard lock(mutex_);
  out_ << line << std::flush;
}

} // namespace zol::runs
