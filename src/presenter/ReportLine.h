#pragma once
// Report lines: every entry of the report starts with the local time as "hh-nn-ss" and " -> ".
#include <string>
#include <string_view>

namespace zol {

// "hh-nn-ss -> text" with two digits each (hours 00..23).
std::string FormatReportLine(int hour, int min, int sec, std::string_view text);
// The same with the current local time.
std::string FormatReportLine(std::string_view text);

} // namespace zol
