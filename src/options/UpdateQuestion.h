#pragma once
// What a program asks before an update starts: the main window when Update is pressed, the bench
// window when watching starts, and what the command line says instead, as it asks nothing.
#include <cstdint>
#include <optional>
#include <string>

namespace zol {

// The question asked before a start, or none (internal mode without the clears-measurements
// option). Asked in a box captioned "Confirm" with "Yes" and "No".
std::optional<std::string> UpdateQuestion(bool clearsMeasurements, std::int32_t internLevel);

// The command line's line on standard error when an update that clears the measurements (mf:+) is
// to run without --yes, which answers the question up front: the run is refused.
inline constexpr const char* cClearsMeasurementsNeedsYes =
    "mf:+: this update clears all measurements of the logger; give --yes to run it.\n";

} // namespace zol
