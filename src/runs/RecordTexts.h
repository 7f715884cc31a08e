#pragma once
// The texts of a record (a history line, an event of the stream, the port list) as JSON can hold
// them. JSON holds UTF-8 only, while a port's path on POSIX is any bytes, and so may be what a
// device or another program reports. A field whose texts are all valid UTF-8 is written as it is;
// a field with a text that is not has every text in it written as platform::EscapeForRecord writes
// it (a byte that is no UTF-8 as "\xNN", a backslash doubled), and the object names that field in
// its array "escaped", so that a reader undoes exactly what was escaped and nothing else. Nothing
// is replaced by U+FFFD. Names of fields stay as they are (they are ours).
#include <nlohmann/json.hpp>

namespace zol::runs {

// The object (or each object of an array) with its fields escaped as above.
nlohmann::json RecordTexts(const nlohmann::json& value);

// The object as it was before RecordTexts: the fields its "escaped" names unescaped (their texts
// then hold the exact bytes again), "escaped" itself removed. Anything else is returned as it is.
nlohmann::json UnescapedRecord(const nlohmann::json& value);

} // namespace zol::runs
