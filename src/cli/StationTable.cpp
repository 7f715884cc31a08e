#include "cli/StationTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "cli/TextColumns.h"
#include "cli/TextEscape.h"

namespace zol::cli {

using runs::RowState;

namespace {

constexpr std::string_view cGap = "  "; // between columns and between parts of a cell
constexpr std::string_view cUnplugHint = "(unplug for the next)";
constexpr std::size_t cPortMin = 12;      // a port is cut no shorter than this...
constexpr std::size_t cPortWide = 32;     // ...and no longer than this while the identity columns want room
constexpr std::size_t cStateCore = 44;    // the state's least room (a wait with its seconds), for which the port is cut
constexpr std::size_t cStateWithIds = 48; // the state's room that an identity column must leave
constexpr std::size_t cTitleMin = 24;     // room for the title before "Ctrl-C ends." gives way

// "[#####...............]  25%" with a bar of `width` marks; only the percentage for width 0.
std::string Progress(int percent, std::size_t width) {
  percent = std::clamp(percent, 0, 100);
  std::array<char, 8> number{};
  std::snprintf(number.data(), number.size(), "%3d%%", percent);
  if (width == 0) return number.data();
  const std::size_t filled = static_cast<std::size_t>(percent) * width / 100;
  std::string bar;
  bar.reserve(width + 8);
  bar.push_back('[');
  bar.append(filled, '#');
  bar.append(width - filled, '.');
  bar.append("] ");
  bar.append(number.data());
  return bar;
}

// The non-empty parts, two spaces apart.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const auto part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out.append(cGap);
    out.append(part);
  }
  return out;
}

// `head`, then `middle`, then `tail`, within `width`: the middle is cut first (down to a readable
// start), then left out; the tail gives way where head and tail alone do not fit, and the head is
// cut last.
std::string Compose(const std::string& head, const std::string& middle, const std::string& tail, std::size_t width) {
  if (std::string all = Join({head, middle, tail}); Columns(all) <= width) return all;
  constexpr std::size_t cMiddleMin = 8;
  const std::size_t gap = cGap.size();
  if (!tail.empty()) {
    const std::size_t framed = Columns(head) + gap + Columns(tail);
    if (!middle.empty() && framed + gap + cMiddleMin <= width)
      return Join({head, CutEnd(middle, width - framed - gap), tail});
    if (framed <= width) return Join({head, tail});
  }
  if (!middle.empty() && Columns(head) + gap + 2 <= width)
    return Join({head, CutEnd(middle, width - Columns(head) - gap)});
  return CutEnd(head, width);
}

// The unit's identity with its versions before and after: "26153 ZOL610W2D 1.03 -> 1.04".
std::string UnitText(const runs::PortRow& r) {
  std::string unit = r.unit;
  if (!unit.empty() && !r.before.empty()) unit.append(" ").append(r.before);
  if (!unit.empty() && !r.after.empty()) unit.append(" -> ").append(r.after);
  return EscapeControls(unit);
}

// The state cell of a row within `width` columns.
std::string StateCell(const runs::PortRow& r, std::size_t width) {
  if (!r.running) {
    std::string middle = EscapeControls(r.text);
    if (!r.advice.empty()) middle = Join({middle, "What now: " + EscapeControls(r.advice)});
    return Compose(ResultWord(r), middle, std::string(cUnplugHint), width);
  }
  const bool unplugged = r.state == RowState::Unplugged;
  const std::string state = EscapeControls(RunningStateText(r));
  const std::string words = !state.empty() ? state : unplugged ? std::string("unplugged") : EscapeControls(r.text);
  // A port that went away has no progress to show; a row without state words shows the bar as
  // soon as it runs, one with them while the update makes progress.
  const bool progress = !unplugged && (state.empty() || r.percent > 0);
  if (!progress) return CutEnd(words, width);
  // The longest bar beside which the words show whole, else the percentage alone, so that the
  // words keep what room there is.
  for (const std::size_t bar : {std::size_t{20}, std::size_t{10}})
    if (const std::string all = Join({Progress(r.percent, bar), words}); Columns(all) <= width) return all;
  return Compose(Progress(r.percent, 0), words, {}, width);
}

// "1 ok, 1 up to date, 0 failed, 0 cancelled, 2 running."
std::string CountsText(const runs::StationCounts& c) {
  std::string text = std::to_string(c.updated) + " ok, ";
  if (c.upToDate != 0) text += std::to_string(c.upToDate) + " up to date, ";
  if (c.newer != 0) text += std::to_string(c.newer) + " newer, ";
  text += std::to_string(c.failed) + " failed, " + std::to_string(c.cancelled) + " cancelled, " +
          std::to_string(c.running) + " running.";
  return text;
}

// The title line: the counts stay whole and the title (the watched patterns at its end) is cut
// first, down to a readable start, before "Ctrl-C ends." gives way.
std::string TitleLine(const std::string& title, const runs::StationCounts& counts, std::size_t width) {
  const std::string numbers = CountsText(counts);
  const std::string withHint = numbers + " Ctrl-C ends.";
  const std::size_t gap = cGap.size();
  const std::size_t titleMin = std::min(Columns(title), cTitleMin);
  if (Columns(withHint) + gap + titleMin <= width)
    return Join({CutEnd(title, width - Columns(withHint) - gap), withHint});
  if (Columns(numbers) + gap + 2 <= width) return Join({CutEnd(title, width - Columns(numbers) - gap), numbers});
  return CutEnd(numbers, width);
}

// One column of the table: its header, a cell per row, and the width it gets.
struct Column {
  std::string header;
  std::vector<std::string> cells;
  std::size_t want = 0; // as wide as its widest cell, within its limit
  bool right = false;   // aligned to the right (numbers)
  bool cutMiddle = false;

  Column(std::string h, std::vector<std::string> c, std::size_t limit, bool r = false, bool middle = false)
      : header(std::move(h)), cells(std::move(c)), want(Columns(header)), right(r), cutMiddle(middle) {
    for (const auto& cell : cells) want = std::max(want, std::min(Columns(cell), limit));
  }
  bool Empty() const {
    return std::all_of(cells.begin(), cells.end(), [](const std::string& s) { return s.empty(); });
  }
  std::string Cell(const std::string& text, std::size_t width) const {
    if (right) return PadLeft(text, width);
    return PadRight(cutMiddle ? CutMiddle(text, width) : text, width);
  }
};

} // namespace

std::string RunningStateText(const runs::PortRow& r) {
  switch (r.state) {
  case RowState::WaitingForLogger:
    return r.attempt > 1 && !r.text.empty() ? r.text : "Waiting for the logger";
  case RowState::Identifying:
    return "Identifying";
  case RowState::Updating:
    return "Updating";
  case RowState::Waiting:
    return (r.waitText.empty() ? std::string("Waiting") : r.waitText) + ": " + std::to_string(r.waitSeconds) + " s";
  case RowState::Unplugged:
    return r.running ? "unplugged" : std::string();
  default:
    return {};
  }
}

std::string ResultWord(const runs::PortRow& row) { return ResultWord(row.state, row.exitStatus); }

std::string ResultWord(runs::RowState outcome, int exitStatus) {
  switch (outcome) {
  case RowState::Done:
    return "ok";
  case RowState::UpToDate:
    return "already up to date";
  case RowState::Newer:
    return "newer";
  case RowState::Cancelled:
    return "cancelled";
  case RowState::Unplugged:
    return "unplugged";
  default:
    return "failed (" + std::to_string(exitStatus) + ")";
  }
}

std::string DurationText(std::chrono::milliseconds duration) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f s", static_cast<double>(duration.count()) / 1000.0);
  return text.data();
}

std::string ResultLine(const runs::PortRow& row) {
  std::string line = EscapeControls(row.port) + "  run " + std::to_string(row.run) + "  " + ResultWord(row);
  if (!row.logger.empty()) line += "  logger " + EscapeControls(row.logger);
  if (!row.unit.empty()) line += "  unit " + UnitText(row);
  if (!row.usb.empty()) line += "  USB " + EscapeControls(row.usb);
  line += "  " + EscapeControls(row.text);
  if (!row.toolErrors.empty()) {
    line += "  DFU tool:";
    for (std::size_t i = 0; i < row.toolErrors.size(); ++i)
      line += (i == 0 ? " " : "; ") + EscapeControls(row.toolErrors[i]);
  }
  if (!row.advice.empty()) line += "  What now: " + EscapeControls(row.advice);
  line += "  " + DurationText(row.elapsed);
  return line;
}

std::vector<std::string> TableLines(const std::string& title, const runs::StationCounts& counts,
                                    const std::vector<runs::PortRow>& rows, std::size_t width) {
  std::vector<std::string> lines;
  lines.push_back(TitleLine(title, counts, width));

  const auto cells = [&rows](auto field) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(field(r));
    return out;
  };
  // Columns as wide as their widest cell, within limits, so that the rows stand still as they change.
  using runs::PortRow;
  Column port("Port", cells([](const PortRow& r) { return EscapeControls(r.port); }), 200, false, true);
  const Column run("Run", cells([](const PortRow& r) { return std::to_string(r.run); }), 20, true);
  const Column time("Time", cells([](const PortRow& r) { return DurationText(r.elapsed); }), 20, true);
  std::vector<Column> ids;
  ids.emplace_back("Logger", cells([](const PortRow& r) { return EscapeControls(r.logger); }), 24);
  ids.emplace_back("Unit", cells([](const PortRow& r) { return UnitText(r); }), 36);
  ids.emplace_back("USB", cells([](const PortRow& r) { return EscapeControls(r.usb); }), 26);

  // The port, run and time columns come first; the port is cut in the middle rather than leaving
  // the state without room. The identity columns follow in their order while the state keeps room.
  const std::size_t gap = cGap.size();
  const std::size_t fixed = run.want + gap + time.want + gap + gap; // the gaps after port, run and time
  std::size_t stateWant = Columns("State");                         // what the widest state needs to show whole
  for (const auto& r : rows) stateWant = std::max(stateWant, Columns(StateCell(r, std::string::npos)));
  const std::size_t stateCore = std::min(stateWant, cStateCore);
  const std::size_t stateKept = std::min(stateWant, cStateWithIds);
  std::size_t portWidth = std::min(port.want, cPortWide);
  if (portWidth + fixed + stateCore > width)
    portWidth = std::min(portWidth, std::max(cPortMin, width > fixed + stateCore ? width - fixed - stateCore : 0));
  std::size_t used = portWidth + fixed;
  std::vector<const Column*> shown;
  for (const auto& column : ids) {
    if (column.Empty()) continue;
    if (used + column.want + gap + stateKept > width) break;
    used += column.want + gap;
    shown.push_back(&column);
  }
  // Room that the state does not need lets a long port show more of itself.
  if (port.want > portWidth && used + stateWant < width) {
    const std::size_t more = std::min(port.want - portWidth, width - used - stateWant);
    portWidth += more;
    used += more;
  }
  const std::size_t stateWidth = width > used ? width - used : 0;

  const auto line = [&](const std::string& portCell, const std::string& runCell,
                        const std::vector<std::string>& idCells, const std::string& timeCell,
                        const std::string& stateCell) {
    std::string out = port.Cell(portCell, portWidth);
    out.append(cGap).append(run.Cell(runCell, run.want));
    for (std::size_t i = 0; i < shown.size(); ++i) out.append(cGap).append(shown[i]->Cell(idCells[i], shown[i]->want));
    out.append(cGap).append(time.Cell(timeCell, time.want));
    out.append(cGap).append(stateCell);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Only a width too narrow for even the least of every column gets here with a longer line.
    return CutEnd(out, width);
  };

  std::vector<std::string> idHeaders;
  for (const auto* column : shown) idHeaders.push_back(column->header);
  lines.push_back(line(port.header, run.header, idHeaders, time.header, CutEnd("State", stateWidth)));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string> idCells;
    for (const auto* column : shown) idCells.push_back(column->cells[i]);
    lines.push_back(line(port.cells[i], run.cells[i], idCells, time.cells[i], StateCell(rows[i], stateWidth)));
  }
  return lines;
}

std::string SummaryText(const runs::StationCounts& counts) {
  const int total = counts.updated + counts.upToDate + counts.newer + counts.failed + counts.cancelled;
  std::string text =
      std::to_string(total) + (total == 1 ? " run: " : " runs: ") + std::to_string(counts.updated) + " succeeded, ";
  if (counts.upToDate != 0) text += std::to_string(counts.upToDate) + " already up to date, ";
  if (counts.newer != 0) text += std::to_string(counts.newer) + " newer, ";
  text += std::to_string(counts.failed) + " failed, " + std::to_string(counts.cancelled) + " cancelled.";
  return text;
}

} // namespace zol::cli
