/*
 * Carries a run's facts and events between a worker and its front as JSON. FactJson writes a typed
 * fact, and FactFromJson rebuilds it from the same kind names, so the two must change together.
 * ParseRunEvent reads one line of output, undoes the record escaping, fills the fields common to
 * the events and then those of the event's own kind. The field readers at the top refuse wrong
 * types and ranges without throwing, so a damaged field becomes an absent one.
 */
#include "runs/RunEvent.h"

#include <charconv>
#include <type_traits>

#include "runs/RecordTexts.h"
#include "runs/RunHistory.h"

namespace zol::runs {

namespace {

// None where the field is missing, is not an integer (3.0 counts as a float and is refused) or
// does not fit in 32 bits.
std::optional<std::int32_t> IntField(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// Gives "" both for a missing field and for one of another type; a caller that must tell those
// from an empty text has to look for itself, as the "entry" fact does.
std::string StringField(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Narrows only after the range check, so 70000 is refused and does not wrap to 4464.
std::optional<std::uint16_t> WordField(const nlohmann::json& object, const char* name) {
  const auto v = IntField(object, name);
  if (!v || *v < 0 || *v > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

// "major.minor" as VersionText writes it (two minor digits at least) back into its word.
std::optional<std::uint16_t> VersionField(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  const auto dot = text.find('.');
  // Needs a digit before the dot and two places after it: "2.00" passes, while ".00" and "2.0" are
  // refused.
  if (dot == std::string::npos || dot == 0 || text.size() - dot - 1 < 2) return std::nullopt;
  // Accepts a half only if it is all decimal digits up to its end and fits in one byte. from_chars
  // takes no sign for an unsigned number, and the comparison with last rejects trailing characters
  // such as those in "2.00b".
  const auto number = [](const char* first, const char* last) -> std::optional<unsigned> {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || v > 0xFF) return std::nullopt;
    return v;
  };
  const char* begin = text.data();
  const auto major = number(begin, begin + dot);
  const auto minor = number(begin + dot + 1, begin + text.size());
  if (!major || !minor) return std::nullopt;
  // The major number goes into the high byte and the minor into the low one: "2.15" becomes 2 *
  // 256 + 15 = 527.
  return static_cast<std::uint16_t>(*major << 8 | *minor);
}

} // namespace

// The type of the fact picks its branch at compile time. The last branch takes whatever type is
// left, so a new alternative of WorkerEvent needs a branch of its own before it; otherwise it
// would be written as "finished" or fail to compile.
nlohmann::json FactJson(const WorkerEvent& event) {
  return std::visit(
      [](const auto& e) -> nlohmann::json {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, LoggerClassRead>) return {{"kind", "logger_class"}, {"class", e.cls}};
        else if constexpr (std::is_same_v<E, LoggerVersionRead>)
          return {{"kind", "logger_version"}, {"version", VersionText(e.version)}};
        else if constexpr (std::is_same_v<E, UnitClassRead>) return {{"kind", "unit_class"}, {"class", e.updateClass}};
        else if constexpr (std::is_same_v<E, UnitPlatformRead>)
          return {{"kind", "unit_platform"}, {"platform", e.platform}};
        else if constexpr (std::is_same_v<E, UnitPrintRead>) return {{"kind", "unit_print"}, {"print", e.print}};
        else if constexpr (std::is_same_v<E, FirmwareClassRead>) return {{"kind", "firmware_class"}, {"class", e.cls}};
        else if constexpr (std::is_same_v<E, FirmwareVersionRead>)
          return {{"kind", "firmware_version"}, {"version", VersionText(e.version)}};
        else if constexpr (std::is_same_v<E, EntryChosen>)
          return {{"kind", "entry"}, {"index", e.index}, {"name", e.name}, {"version", e.version}};
        else if constexpr (std::is_same_v<E, VersionReadBack>)
          return {{"kind", "version_read_back"}, {"version", VersionText(e.version)}};
        else if constexpr (std::is_same_v<E, ProgressMade>) return {{"kind", "progress"}, {"percent", e.percent}};
        else if constexpr (std::is_same_v<E, RepeatAsked>) return {{"kind", "repeat"}, {"cmd", e.cmd}};
        else return {{"kind", "finished"}, {"code", e.code}, {"value", e.value}};
      },
      event);
}

// The reverse of FactJson. A fact that is no object, has an unknown kind or lacks a valid field
// gives none, never a half-filled event.
std::optional<WorkerEvent> FactFromJson(const nlohmann::json& fact) {
  if (!fact.is_object()) return std::nullopt;
  const std::string kind = StringField(fact, "kind");
  // Builds the event when its one field is there.
  const auto with = [](auto field, auto make) -> std::optional<WorkerEvent> {
    // The field readers return none for a bad value, so this one test covers missing, mistyped and
    // out of range alike.
    if (!field) return std::nullopt;
    return make(*field);
  };
  if (kind == "logger_class") return with(WordField(fact, "class"), [](auto v) { return LoggerClassRead{v}; });
  if (kind == "logger_version") return with(VersionField(fact, "version"), [](auto v) { return LoggerVersionRead{v}; });
  if (kind == "unit_class") return with(WordField(fact, "class"), [](auto v) { return UnitClassRead{v}; });
  if (kind == "unit_platform") return with(WordField(fact, "platform"), [](auto v) { return UnitPlatformRead{v}; });
  if (kind == "unit_print") return with(WordField(fact, "print"), [](auto v) { return UnitPrintRead{v}; });
  if (kind == "firmware_class") return with(WordField(fact, "class"), [](auto v) { return FirmwareClassRead{v}; });
  if (kind == "firmware_version")
    return with(VersionField(fact, "version"), [](auto v) { return FirmwareVersionRead{v}; });
  if (kind == "version_read_back")
    return with(VersionField(fact, "version"), [](auto v) { return VersionReadBack{v}; });
  if (kind == "progress") return with(IntField(fact, "percent"), [](auto v) { return ProgressMade{v}; });
  if (kind == "repeat") return with(IntField(fact, "cmd"), [](auto v) { return RepeatAsked{v}; });
  // The texts are tested here because StringField would turn a missing name or version into an
  // empty one and the fact would pass as complete.
  if (kind == "entry") {
    const auto index = IntField(fact, "index");
    const auto name = fact.find("name");
    const auto version = fact.find("version");
    if (!index || name == fact.end() || !name->is_string() || version == fact.end() || !version->is_string())
      return std::nullopt;
    return EntryChosen{*index, StringField(fact, "name"), StringField(fact, "version")};
  }
  if (kind == "finished") {
    const auto code = IntField(fact, "code");
    const auto value = IntField(fact, "value");
    if (!code || !value) return std::nullopt;
    return RunFinished{*code, *value};
  }
  return std::nullopt;
}

// Never rejects a line: what is not a JSON object is kept as plain text, and an object with an
// unknown event name becomes Other with its common fields filled.
RunEvent ParseRunEvent(const std::string& line) {
  RunEvent event;
  // The last argument turns exceptions off. Broken JSON then gives a discarded value, which is no
  // object and so takes the same path as ordinary printed text or a bare number.
  const auto read = nlohmann::json::parse(line, nullptr, false);
  if (!read.is_object()) {
    event.text = line;
    return event;
  }
  // The fields as the child had them (a port's exact bytes); the object itself is kept as read.
  const nlohmann::json object = UnescapedRecord(read);
  const auto kind = object.find("event");
  const std::string name = kind != object.end() && kind->is_string() ? kind->get<std::string>() : std::string();
  // Read before the kind is looked at, so these fields are filled for any event that carries them.
  event.text = StringField(object, "text");
  event.code = IntField(object, "code");
  event.value = IntField(object, "value");
  event.attempt = IntField(object, "attempt");
  if (const auto fact = object.find("fact"); fact != object.end()) event.fact = FactFromJson(*fact);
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
    // A result without a usable status counts as 1, so that a damaged line cannot pass for
    // success.
    event.exitStatus = IntField(object, "exit_status").value_or(1);
    const auto success = object.find("success");
    // The type is tested first because get<bool>() throws on a value that is not a boolean;
    // anything but a real true counts as no success.
    event.success = success != object.end() && success->is_boolean() && success->get<bool>();
    event.errorCode = IntField(object, "error_code");
    event.advice = StringField(object, "advice");
    event.stage = StageFromName(StringField(object, "stage"));
    // The same strict reading for the other yes-or-no fields: missing or mistyped means false.
    const auto flag = [&object](const char* field) {
      const auto it = object.find(field);
      return it != object.end() && it->is_boolean() && it->get<bool>();
    };
    event.unplugged = flag("unplugged");
    event.recorded = flag("recorded");
    // Entries that are not text are skipped one by one, and the remaining errors are still kept in
    // their order.
    if (const auto errors = object.find("tool_errors"); errors != object.end() && errors->is_array())
      for (const auto& error : *errors)
        if (error.is_string()) event.toolErrors.push_back(error.get<std::string>());
    if (const auto trace = object.find("trace"); trace != object.end() && trace->is_string())
      event.trace = trace->get<std::string>();
    event.traceError = StringField(object, "trace_error");
    event.historyError = StringField(object, "history_error");
  } else if (name == "stage") {
    event.kind = RunEvent::Kind::Stage;
    event.stage = StageFromName(StringField(object, "stage"));
  } else if (name == "wait") {
    event.kind = RunEvent::Kind::Wait;
    event.what = StringField(object, "what");
    const auto seconds = object.find("seconds");
    // A negative or non-numeric wait is left out, so whoever shows the wait does not get a time
    // below zero.
    if (seconds != object.end() && seconds->is_number() && seconds->get<double>() >= 0)
      event.seconds = seconds->get<double>();
  } else {
    event.kind = RunEvent::Kind::Other;
  }
  // Stores the object with its escapes still in place, unlike the fields above, so it remains
  // valid UTF-8 and can be written out again as JSON.
  event.object = read;
  return event;
}

} // namespace zol::runs
