#include "runs/RunEvent.h"

namespace zol::runs {

namespace {

std::optional<std::int32_t> IntField(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::string StringField(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

RunEvent ParseRunEvent(const std::string& line) {
  RunEvent event;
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
  event.attempt = IntField(object, "attempt");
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
    const auto success = object.find("success");
    event.success = success != object.end() && success->is_boolean() && success->get<bool>();
    event.errorCode = IntField(object, "error_code");
    event.advice = StringField(object, "advice");
    event.stage = StageFromName(StringField(object, "stage"));
  } else if (name == "wait") {
    event.kind = RunEvent::Kind::Wait;
    event.what = StringField(object, "what");
    const auto seconds = object.find("seconds");
    if (seconds != object.end() && seconds->is_number() && seconds->get<double>() >= 0)
      event.seconds = seconds->get<double>();
  } else {
    event.kind = RunEvent::Kind::Other;
  }
  event.object = std::move(object);
  return event;
}

} // namespace zol::runs
