#pragma once
// What a station shows: one result line per finished run (plain output, and above the live table
// on a terminal), the live table with one row per port on the bench, and the closing summary.
// Pure functions of the station model's rows and counts; every text from outside (a port's name,
// a logger's or a unit's text, a report, the DFU tool's lines) is escaped here, as it is drawn.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runs/StationRow.h"

namespace zol::cli {

// The state words of a running row as station and batch show them: "Waiting for the logger" (or
// the repeat's text with its attempt), "Identifying", "Updating" while the image is sent (beside
// its bar; the report text of that time, such as the unit's identity line, is no state), a wait's
// purpose and countdown ("Waiting for the unit to restart: 18 s"), "unplugged". Empty for a row
// that has ended.
std::string RunningStateText(const runs::PortRow& row);

// "ok", "already up to date", "newer", "cancelled", "unplugged" or "failed (47)" for an ended run.
std::string ResultWord(const runs::PortRow& row);
// The same for a run that ended as outcome with the outcome table's exitStatus.
std::string ResultWord(runs::RowState outcome, int exitStatus);
// "12.3 s"
std::string DurationText(std::chrono::milliseconds duration);

// The line of an ended run: "<port>  run <id>  <result>  logger ...  unit ... <before> -> <after>
// USB ...  <text>  DFU tool: <error>; <error>  What now: <advice>  <duration>" (the identity parts,
// the tool's errors and the advice only where known). It stays above the table as the bench's
// history and is never cut: the terminal wraps it.
std::string ResultLine(const runs::PortRow& row);

// The live table: a title with the counts, a header and one row per port, every line within
// `width` columns. Each row keeps its port, its state (with the progress while updating) and its
// time; logger, unit and USB columns follow, in this order, where the width leaves room for them.
// What does not fit is cut with an ellipsis: long ports in the middle, texts at the end, the title's
// watched patterns before its counts.
std::vector<std::string> TableLines(const std::string& title, const runs::StationCounts& counts,
                                    const std::vector<runs::PortRow>& rows, std::size_t width);

// "3 runs: 2 succeeded, 1 failed, 0 cancelled.", with ", 1 already up to date" and ", 1 newer"
// after the succeeded where there are any.
std::string SummaryText(const runs::StationCounts& counts);

} // namespace zol::cli
