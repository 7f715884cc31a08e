/*
 * Formats a time point as local ISO 8601 text with milliseconds and the UTC offset in force at
 * that moment, taking the offset from the C runtime on Windows and from tm_gmtoff elsewhere.
 */
#include "cli/IsoTime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zol::cli {

std::string IsoLocalTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto sinceEpoch = when.time_since_epoch();
  const std::time_t secs = static_cast<std::time_t>(duration_cast<seconds>(sinceEpoch).count());
  long ms = static_cast<long>(duration_cast<milliseconds>(sinceEpoch).count() % 1000);
  if (ms < 0) ms += 1000;

  std::tm local{};
  long offsetSeconds = 0;
#ifdef _WIN32
  localtime_s(&local, &secs);
  long zone = 0;
  long dstBias = 0;
  _get_timezone(&zone);   // seconds west of UTC
  _get_dstbias(&dstBias); // usually -3600
  // Both values count west of UTC, hence the minus signs: zone -3600 with bias -3600 in summer
  // gives 3600 + 3600 = 7200, printed as +02:00.
  offsetSeconds = -zone - (local.tm_isdst > 0 ? dstBias : 0);
#else
  localtime_r(&secs, &local);
  offsetSeconds = local.tm_gmtoff;
#endif
  // The sign is kept apart because whole hours can lose it: -1800 s must print as -00:30.
  const char sign = offsetSeconds < 0 ? '-' : '+';
  const long absOffset = std::labs(offsetSeconds);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms, sign,
                absOffset / 3600, (absOffset % 3600) / 60);
  return buf;
}

} // namespace zol::cli
