#pragma once
// The texts of a record (a history line, an event of the stream) as JSON can hold them: every
// string in the value, at any depth, as platform::EscapeForRecord writes it, so that a port's path
// that is no UTF-8 keeps every byte instead of turning into U+FFFD. Names of fields stay as they
// are (they are ours). A reader gets a text back with platform::UnescapeRecord.
#include <nlohmann/json.hpp>

namespace zol::runs {

nlohmann::json RecordTexts(const nlohmann::json& value);

} // namespace zol::runs
