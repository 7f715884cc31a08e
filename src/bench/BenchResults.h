#pragma once
// The day's results as text for the service records: the same columns copied to the clipboard
// (tab-separated lines) and saved as a CSV file (RFC 4180: a header row, CRLF line ends, fields
// with a comma, quote or line end in quotes, quotes doubled; UTF-8).
#include <chrono>
#include <string>
#include <vector>

#include "runs/StationRow.h"

namespace zol::bench {

// Date, Time, Port, Serial, Logger, Unit, Before, After, Result, Duration (s), Advice, Trace.
const std::vector<std::string>& ResultHeaders();
// One result's fields in the order of ResultHeaders.
std::vector<std::string> ResultCells(const runs::StationResult& result);
// "30.1": seconds with one decimal, for a spreadsheet to sum.
std::string DurationSeconds(std::chrono::milliseconds elapsed);
// A header line, then one line per result; tabs and line ends inside a field become spaces.
std::string ResultsTabText(const std::vector<runs::StationResult>& results);
std::string ResultsCsv(const std::vector<runs::StationResult>& results);

} // namespace zol::bench
