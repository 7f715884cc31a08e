#include "runs/IsoTime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zol::runs {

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
  // The offset is the local wall-clock time read back as if it were UTC, minus the instant itself.
  // This holds daylight saving time as in force at that instant and needs only _mkgmtime, which
  // every C runtime of Windows has (msvcrt.dll lacks _get_timezone and _get_dstbias).
  std::tm wall = local;
  const std::time_t wallAsUtc = _mkgmtime(&wall);
  offsetSeconds = wallAsUtc == static_cast<std::time_t>(-1) ? 0 : static_cast<long>(wallAsUtc - secs);
#else
  localtime_r(&secs, &local);
  offsetSeconds = local.tm_gmtoff;
#endif
  const char sign = offsetSeconds < 0 ? '-' : '+';
  const long absOffset = std::labs(offsetSeconds);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms, sign, absOffset / 3600,
                (absOffset % 3600) / 60);
  return buf;
}

} // namespace zol::runs
