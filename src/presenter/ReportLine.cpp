/*
 * Puts a time stamp in front of a report text: 9, 5, 3 and "Done" give "09-05-03 -> Done"; the
 * overload without a time takes these numbers from the local clock.
 */
#include "presenter/ReportLine.h"

#include <cstdio>
#include <ctime>

namespace zol {

std::string FormatReportLine(int hour, int min, int sec, std::string_view text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%02d -> ", hour, min, sec);
  std::string line(stamp);
  line.append(text);
  return line;
}

std::string FormatReportLine(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return FormatReportLine(local.tm_hour, local.tm_min, local.tm_sec, text);
}

} // namespace zol
