#pragma once
// Local wall-clock time as ISO 8601 text with milliseconds and the zone offset, e.g.
// "2026-12-15T18:07:41.123+01:00", for the event stream and the history file.
#include <chrono>
#include <string>

namespace zol::runs {

std::string IsoLocalTime(std::chrono::system_clock::time_point when);
inline std::string IsoLocalTimeNow() { return IsoLocalTime(std::chrono::system_clock::now()); }
// The local time of day now, "18:07:41", for the lines and lists of a bench.
inline std::string LocalClockNow() {
  const std::string iso = IsoLocalTimeNow();
  return iso.size() >= 19 ? iso.substr(11, 8) : iso;
}

} // namespace zol::runs
