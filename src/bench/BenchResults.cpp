/*
 * Renders finished runs as text, a header line and then one line per result, for tab-separated and
 * for CSV output. Both forms go through ResultCells and Joined and differ in the separator, the
 * line end and the function applied to each field. ResultHeaders and ResultCells have to list the
 * columns in the same order, as nothing else ties a cell to its header.
 */
#include "bench/BenchResults.h"

#include <algorithm>
#include <cstdio>

namespace zol::bench {

namespace {

// Tabs and line ends would break the copied list's columns and lines.
std::string TabCell(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return text;
}

// Quotes a field only when it needs it: 5" pipe becomes "5"" pipe", while 1.04 stays as it is.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string Joined(const std::vector<std::string>& cells, const char* separator, std::string (*field)(std::string)) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) line.append(i == 0 ? "" : separator).append(field(cells[i]));
  return line;
}

// Joined wants a function that takes its string by value, which CsvField does not.
std::string AsCsv(std::string text) { return CsvField(text); }

} // namespace

const std::vector<std::string>& ResultHeaders() {
  static const std::vector<std::string> headers{"Date",   "Time",  "Port",   "Serial",       "Logger", "Unit",
                                                "Before", "After", "Result", "Duration (s)", "Advice", "Trace"};
  return headers;
}

std::string DurationSeconds(std::chrono::milliseconds elapsed) {
  // Adding 50 rounds to the nearest tenth: 30149 ms gives 301 and so 30.1, 30150 ms gives 302 and
  // so 30.2.
  const long long tenths = (elapsed.count() + 50) / 100;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%lld", tenths / 10, tenths % 10);
  return text;
}

std::vector<std::string> ResultCells(const runs::StationResult& r) {
  const runs::PortRow& row = r.row;
  return {r.date,     r.time,     row.port,  row.serial, row.logger,
          row.unit,   row.before, row.after, r.result,   DurationSeconds(row.elapsed),
          row.advice, row.trace};
}

std::string ResultsTabText(const std::vector<runs::StationResult>& results) {
  std::string text = Joined(ResultHeaders(), "\t", &TabCell) + '\n';
  for (const auto& r : results) text += Joined(ResultCells(r), "\t", &TabCell) + '\n';
  return text;
}

std::string ResultsCsv(const std::vector<runs::StationResult>& results) {
  std::string text = Joined(ResultHeaders(), ",", &AsCsv) + "\r\n";
  for (const auto& r : results) text += Joined(ResultCells(r), ",", &AsCsv) + "\r\n";
  return text;
}

} // namespace zol::bench
