#pragma once
// What a station shows: one result line per finished run (plain output, and above the live table
// on a terminal), the live table with one row per port on the bench, and the closing summary.
// Pure functions of the rows and counts they are given.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runs/StationRow.h"

namespace zol::cli {

// One run as the station shows it.
struct StationRow {
  std::string port;
  long long run = 0;  // run id
  std::string logger; // "26135 ZOL610WxD 2.00", empty before it was read
  std::string unit;   // "26153 ZOL610W2D 1.03 -> 1.04", empty before it was read
  std::string usb;    // "0403:6015 FT4Z1A2B", empty for a port without USB identity
  bool running = true;
  int percent = 0;
  std::string text;   // the last report text, or the result text once ended
  int exitStatus = 0; // once ended: the outcome table's exit status
  // Once ended: how it counts (Done, UpToDate, Newer, Failed, Cancelled, Unplugged), as the station
  // model classified it.
  runs::RowState outcome = runs::RowState::Done;
  std::chrono::milliseconds duration{0}; // so far while running
  std::string state;                     // while running: the state words the station gives ("Identifying", "Updating",
                                         // "Waiting for the unit to restart: 18 s", "unplugged", ...); empty: the
                                         // progress bar and the last report text
  std::string advice;                    // once ended: a plain sentence of what happened and what to do next
  bool unplugged = false;                // the port went away during the run (its end follows)
  std::vector<std::string> toolErrors;   // once ended: the DFU tool's error lines
};

// The state words of a running row as station and batch show them: "Waiting for the logger" (or
// the repeat's text with its attempt), "Identifying", "Updating" while the image is sent (beside
// its bar; the report text of that time, such as the unit's identity line, is no state), a wait's
// purpose and countdown ("Waiting for the unit to restart: 18 s"), "unplugged". Empty for a row
// that has ended.
std::string RunningStateText(const runs::PortRow& row);

// "ok", "already up to date", "newer", "cancelled", "unplugged" or "failed (47)" for an ended run.
std::string ResultWord(const StationRow& row);
// The same for a run that ended as outcome with the outcome table's exitStatus.
std::string ResultWord(runs::RowState outcome, int exitStatus);
// "12.3 s"
std::string DurationText(std::chrono::milliseconds duration);

// The line of an ended run:
// "<port>  run <id>  <result>  logger ...  unit ...  USB ...  <text>  DFU tool: <error>; <error>
// What now: <advice>  <duration>" (the identity parts, the tool's errors and the advice only where
// known). It stays above the table as the bench's
// history and is never cut: the terminal wraps it.
std::string ResultLine(const StationRow& row);

// The live table: a title with the counts, a header and one row per port, every line within
// `width` columns. Each row keeps its port, its state (with the progress while updating) and its
// time; logger, unit and USB columns follow, in this order, where the width leaves room for them.
// What does not fit is cut with an ellipsis: long ports in the middle, texts at the end, the title's
// watched patterns before its counts.
std::vector<std::string> TableLines(const std::string& title, const runs::StationCounts& counts,
                                    const std::vector<StationRow>& rows, std::size_t width);

// "3 runs: 2 succeeded, 1 failed, 0 cancelled.", with ", 1 already up to date" and ", 1 newer"
// after the succeeded where there are any.
std::string SummaryText(const runs::StationCounts& counts);

} // namespace zol::cli
