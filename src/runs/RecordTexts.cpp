/*
 * Escapes texts that JSON cannot hold and restores them on reading, one field at a time.
 * EscapeObject asks AllUtf8 about each field, rewrites a failing one through MapTexts and notes
 * its name; UnescapedRecord runs the inverse over the noted names. Inputs are left unchanged and a
 * new value is returned.
 */
#include "runs/RecordTexts.h"

#include <algorithm>

#include "platform/TextEscape.h"
#include "platform/Utf8.h"

namespace zol::runs {

namespace {

constexpr const char* cEscapedField = "escaped";

bool AllUtf8(const nlohmann::json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < text.size();) {
      // Steps by whole characters, so the bytes inside a multi-byte character are not tested as if
      // each began one.
      const auto character = platform::Utf8CharAt(text, i);
      if (!character) return false;
      i += character->length;
    }
    return true;
  }
  if (value.is_array() || value.is_object())
    return std::all_of(value.begin(), value.end(), [](const nlohmann::json& item) { return AllUtf8(item); });
  return true;
}

// Every text in value passed through f.
template <typename F>
nlohmann::json MapTexts(const nlohmann::json& value, F f) {
  if (value.is_string()) return f(value.get_ref<const std::string&>());
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(MapTexts(item, f));
    return out;
  }
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, item] : value.items()) out[key] = MapTexts(item, f);
    return out;
  }
  return value;
}

nlohmann::json EscapeObject(const nlohmann::json& object) {
  nlohmann::json out = nlohmann::json::object();
  nlohmann::json escaped = nlohmann::json::array();
  for (const auto& [key, item] : object.items()) {
    if (AllUtf8(item)) {
      out[key] = item;
      continue;
    }
    // The whole field is escaped, including its valid texts, because the list names fields and not
    // single texts. A backslash in a valid neighbour is doubled here and halved again on reading.
    out[key] = MapTexts(item, [](const std::string& text) { return platform::EscapeForRecord(text); });
    escaped.push_back(key);
  }
  // Added only when something was escaped; it would replace a field of the object's own with that
  // name.
  if (!escaped.empty()) out[cEscapedField] = std::move(escaped);
  return out;
}

} // namespace

nlohmann::json RecordTexts(const nlohmann::json& value) {
  if (value.is_object()) return EscapeObject(value);
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(item.is_object() ? EscapeObject(item) : item);
    return out;
  }
  return value;
}

nlohmann::json UnescapedRecord(const nlohmann::json& value) {
  if (!value.is_object()) return value;
  const auto escaped = value.find(cEscapedField);
  if (escaped == value.end() || !escaped->is_array()) return value;
  nlohmann::json out = value;
  out.erase(cEscapedField);
  for (const auto& key : *escaped) {
    if (!key.is_string()) continue;
    const auto field = out.find(key.get<std::string>());
    // A name without a matching field is skipped, not created.
    if (field == out.end()) continue;
    *field = MapTexts(*field, [](const std::string& text) { return platform::UnescapeRecord(text); });
  }
  return out;
}

} // namespace zol::runs
