#include "runs/RecordTexts.h"

#include "platform/TextEscape.h"

namespace zol::runs {

nlohmann::json RecordTexts(const nlohmann::json& value) {
  if (value.is_string()) return platform::EscapeForRecord(value.get_ref<const std::string&>());
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(RecordTexts(item));
    return out;
  }
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, item] : value.items()) out[key] = RecordTexts(item);
    return out;
  }
  return value;
}

} // namespace zol::runs
