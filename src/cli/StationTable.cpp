/*
 * Turns station rows and counts into text without keeping any state: table lines cut to a given
 * width, a result line per finished run and the closing summary. TableLines first measures the
 * columns over all rows, then pads every cell to them, so the heading and the rows line up. The
 * result line and the finished rows of the table share ResultWord and DurationText and so word an
 * outcome alike.
 */
#include "cli/StationTable.h"

#include <algorithm>
#include <cstdio>

#include "runs/RunClass.h"

namespace zol::cli {

using runs::ClassifyRun;
using runs::RunClass;

namespace {

constexpr int cBarWidth = 20;

std::string Fit(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

// Cutting first keeps the unsigned subtraction from wrapping round when the text is longer than
// the column.
std::string Pad(const std::string& text, std::size_t width) {
  std::string out = Fit(text, width);
  out.append(width - out.size(), ' ');
  return out;
}

std::string Bar(int percent) {
  percent = std::clamp(percent, 0, 100);
  // Integer division rounds down: 37 % gives 7 of 20 marks, and 99 % gives 19, so the bar is full
  // only at 100 %.
  const int filled = percent * cBarWidth / 100;
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(cBarWidth - filled), '.') + "] " + number;
}

} // namespace

// The row's readInfoOnly flag goes into the classification, so the same exit status can count
// differently in an inventory.
std::string ResultWord(const StationRow& row) {
  switch (ClassifyRun(row.exitStatus, row.readInfoOnly)) {
  case RunClass::Succeeded:
    return "ok";
  case RunClass::Cancelled:
    return "cancelled";
  case RunClass::Failed:
    break;
  }
  return "failed (" + std::to_string(row.exitStatus) + ")";
}

std::string DurationText(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(duration.count()) / 1000.0);
  return text;
}

// Unknown parts are dropped together with their labels: port COM3, run 7, text "Done" and 12340 ms
// give "COM3  run 7  ok  Done  12.3 s".
std::string ResultLine(const StationRow& row) {
  std::string line = row.port + "  run " + std::to_string(row.run) + "  " + ResultWord(row);
  if (!row.logger.empty()) line += "  logger " + row.logger;
  if (!row.unit.empty()) line += "  unit " + row.unit;
  if (!row.usb.empty()) line += "  USB " + row.usb;
  line += "  " + row.text + "  " + DurationText(row.duration);
  return line;
}

std::vector<std::string> TableLines(const std::string& title, const StationCounts& counts,
                                    const std::vector<StationRow>& rows, std::size_t width) {
  std::vector<std::string> lines;
  lines.push_back(Fit(title + "  " + std::to_string(counts.succeeded) + " ok, " + std::to_string(counts.failed) +
                          " failed, " + std::to_string(counts.cancelled) + " cancelled, " +
                          std::to_string(counts.running) + " running. Ctrl-C ends.",
                      width));
  // Columns as wide as their widest cell, within limits, so that the rows stand still as they change.
  std::size_t port = 4, run = 3, logger = 6, unit = 4, usb = 3;
  // The starting widths are the lengths of the headings, so a heading is never cut by its column,
  // even with no rows.
  for (const auto& r : rows) {
    port = std::max(port, std::min<std::size_t>(r.port.size(), 28));
    run = std::max(run, std::to_string(r.run).size());
    logger = std::max(logger, std::min<std::size_t>(r.logger.size(), 24));
    unit = std::max(unit, std::min<std::size_t>(r.unit.size(), 36));
    usb = std::max(usb, std::min<std::size_t>(r.usb.size(), 26));
  }
  // Run numbers are aligned to the right: in a column of 3, "7" gets two spaces in front. The last
  // cell is not padded, since nothing follows it, and the whole line is cut to the width at the
  // end.
  const auto row = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                       const std::string& e, const std::string& f) {
    std::string line = Pad(a, port) + "  " + std::string(run - std::min(run, b.size()), ' ') + Fit(b, run) + "  " +
                       Pad(c, logger) + "  " + Pad(d, unit) + "  " + Pad(e, usb) + "  " + f;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return Fit(line, width);
  };
  lines.push_back(row("Port", "Run", "Logger", "Unit", "USB", "State"));
  for (const auto& r : rows) {
    std::string state = r.running ? Bar(r.percent) + "  " + r.text
                                  : ResultWord(r) + "  " + r.text + "  " + DurationText(r.duration) +
                                        "  (unplug for the next)";
    lines.push_back(row(r.port, std::to_string(r.run), r.logger, r.unit, r.usb, state));
  }
  return lines;
}

std::string SummaryText(const StationCounts& counts) {
  // Runs still in progress are not part of the total; a total of 1 reads "1 run".
  const int total = counts.succeeded + counts.failed + counts.cancelled;
  return std::to_string(total) + (total == 1 ? " run: " : " runs: ") + std::to_string(counts.succeeded) +
         " succeeded, " + std::to_string(counts.failed) + " failed, " + std::to_string(counts.cancelled) +
         " cancelled.";
}

} // namespace zol::cli
