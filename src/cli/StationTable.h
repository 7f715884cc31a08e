#pragma once
// What a station shows: one result line per finished run (plain output, and above the live table
// on a terminal), the live table with one row per port on the bench, and the closing summary.
// Pure functions of the rows and counts they are given.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zol::cli {

struct StationCounts {
  int succeeded = 0;
  int failed = 0;
  int cancelled = 0;
  int running = 0;
};

// One run as the station shows it.
struct StationRow {
  std::string port;
  long long run = 0;     // run id
  std::string logger;    // "26135 ZOL610WxD 2.00", empty before it was read
  std::string unit;      // "26153 ZOL610W2D 1.03 -> 1.04", empty before it was read
  std::string usb;       // "0403:6015 FT4Z1A2B", empty for a port without USB identity
  bool running = true;
  int percent = 0;
  std::string text;      // the last report text, or the result text once ended
  int exitStatus = 0;    // once ended
  bool readInfoOnly = false;
  std::chrono::milliseconds duration{0};
};

// "ok", "cancelled" or "failed (47)" for an ended run.
std::string ResultWord(const StationRow& row);
// "12.3 s"
std::string DurationText(std::chrono::milliseconds duration);

// The line of an ended run: "<port>  run <id>  <result>  logger ...  unit ...  USB ...  <text>  <duration>"
// (the identity parts only where known).
std::string ResultLine(const StationRow& row);

// The live table: a title with the counts, a header and one row per port, each line cut to width.
std::vector<std::string> TableLines(const std::string& title, const StationCounts& counts,
                                    const std::vector<StationRow>& rows, std::size_t width);

// "3 runs: 2 succeeded, 1 failed, 0 cancelled."
std::string SummaryText(const StationCounts& counts);

} // namespace zol::cli
