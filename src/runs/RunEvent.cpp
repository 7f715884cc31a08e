/*
 * Turns one line of a child's output into a RunEvent: the JSON is parsed once, the common fields
 * are copied out, and the "event" name picks the kind.
 */
#include "runs/RunEvent.h"

namespace zol::runs {

namespace {

std::optional<std::int32_t> IntField(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  // 4294967296 gives none here; the cast alone would make it 0.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

} // namespace

RunEvent ParseRunEvent(const std::string& line) {
  RunEvent event;
  // With exceptions off, broken JSON comes back as a discarded value, which is no object and so is
  // kept as text below.
  auto object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object()) {
    event.text = line;
    return event;
  }
  const auto kind = object.find("event");
  const std::string name = kind != object.end() && kind->is_string() ? kind->get<std::string>() : std::string();
  const auto text = object.find("text");
  if (text != object.end() && text->is_string()) event.text = text->get<std::string>();
  event.code = IntField(object, "code");
  event.value = IntField(object, "value");
  if (name == "start") {
    event.kind = RunEvent::Kind::Start;
  } else if (name == "progress") {
    event.kind = RunEvent::Kind::Progress;
    event.percent = IntField(object, "percent");
  } else if (name == "repeat") {
    event.kind = RunEvent::Kind::Repeat;
  } else if (name == "notification") {
    event.kind = RunEvent::Kind::Notification;
  } else if (name == "result") {
    event.kind = RunEvent::Kind::Result;
    event.exitStatus = IntField(object, "exit_status").value_or(1);
  } else {
    event.kind = RunEvent::Kind::Other;
  }
  // Moved last, because kind and text are iterators into object.
  event.object = std::move(object);
  return event;
}

} // namespace zol::runs
