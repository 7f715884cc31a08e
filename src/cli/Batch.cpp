#include "cli/Batch.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "cli/CancelSignals.h"
#include "cli/ConsoleView.h"
#include "cli/LiveBlock.h"
#include "cli/ProgressLines.h"
#include "cli/Station.h"
#include "cli/StationTable.h"
#include "cli/TextColumns.h"
#include "cli/TextEscape.h"
#include "platform/TerminalWidth.h"
#include "runs/ChildLines.h"
#include "runs/StationModel.h"
#include "runs/Subprocess.h"

namespace zol::cli {

using runs::RowState;

int BatchExitStatus(const std::vector<PortOutcome>& outcomes) {
  for (const auto& o : outcomes) {
    if (o.exitStatus == 0) continue;
    // A status such as 256 would reach a POSIX parent as 0, because only the low eight bits are
    // kept, and a failure would look like success.
    return o.exitStatus >= 1 && o.exitStatus <= 255 ? o.exitStatus : 1;
  }
  return 0;
}

std::string OutcomeWord(const PortOutcome& o) {
  // The station's words, but for the batch's own shorter "up to date".
  return o.state == RowState::UpToDate ? "up to date" : ResultWord(o.state, o.exitStatus);
}

namespace {

constexpr std::string_view cGap = "  ";    // between columns
constexpr std::string_view cIndent = "  "; // before the lines under a row
constexpr std::size_t cPortMin = 12;       // a port is cut no shorter than this

} // namespace

std::string SummaryTable(const std::vector<PortOutcome>& outcomes, std::optional<std::size_t> width) {
  struct Row {
    std::string port, result, text, duration;
    std::vector<std::string> notes; // the lines under the row: the DFU tool's errors, what now
  };
  std::vector<Row> rows;
  rows.reserve(outcomes.size());
  for (const auto& o : outcomes) {
    Row row{EscapeControls(o.port), OutcomeWord(o), EscapeControls(o.text), DurationText(o.duration), {}};
    if (!o.toolErrors.empty()) {
      std::string errors = "DFU tool:";
      for (std::size_t i = 0; i < o.toolErrors.size(); ++i) errors += (i == 0 ? " " : "; ") + o.toolErrors[i];
      row.notes.push_back(EscapeControls(errors));
    }
    if (!o.advice.empty()) row.notes.push_back("What now: " + EscapeControls(o.advice));
    rows.push_back(std::move(row));
  }
  const Row header{"Port", "Result", "Text", "Duration", {}};
  std::size_t portWidth = Columns(header.port);
  std::size_t resultWidth = Columns(header.result);
  std::size_t textWidth = Columns(header.text);
  std::size_t durationWidth = Columns(header.duration);
  for (const auto& r : rows) {
    portWidth = std::max(portWidth, Columns(r.port));
    resultWidth = std::max(resultWidth, Columns(r.result));
    textWidth = std::max(textWidth, Columns(r.text));
    durationWidth = std::max(durationWidth, Columns(r.duration));
  }
  // Within a width, result and duration stay whole; port and text share the room that is left,
  // the port down to a readable part of it (what one of them does not need goes to the other).
  if (width) {
    const std::size_t fixed = resultWidth + durationWidth + 3 * cGap.size();
    const std::size_t room = *width > fixed ? *width - fixed : 0;
    if (portWidth + textWidth > room) {
      const std::size_t portShare = std::max(room / 2, room > textWidth ? room - textWidth : 0);
      portWidth = std::min(portWidth, std::max(cPortMin, portShare));
      textWidth = room > portWidth ? room - portWidth : 0;
    }
  }

  std::string table;
  const auto add = [&table, width](std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Only a width too narrow for result and duration themselves gets here with a longer line.
    table += (width ? CutEnd(line, *width) : line) + '\n';
  };
  const auto addRow = [&](const Row& r) {
    std::string line = PadRight(CutMiddle(r.port, portWidth), portWidth);
    line.append(cGap).append(PadRight(r.result, resultWidth));
    line.append(cGap).append(PadRight(r.text, textWidth));
    line.append(cGap).append(PadLeft(r.duration, durationWidth));
    add(std::move(line));
    for (const auto& note : r.notes) {
      if (!width) {
        add(std::string(cIndent) + note);
        continue;
      }
      const std::string_view indent = *width > 2 * cIndent.size() ? cIndent : std::string_view();
      for (const auto& part : WrapWords(note, *width - indent.size())) add(std::string(indent) + part);
    }
  };
  addRow(header);
  for (const auto& r : rows) addRow(r);
  return table;
}

runs::StationSettings BatchRunSettings(const CliOptions& options, const std::string& self) {
  runs::RunRequest run = RunRequestOf(options);
  run.port.clear(); // each run gets its own
  return {.program = self, .run = std::move(run), .tracesDir = options.tracesDir, .batchPorts = options.ports};
}

namespace {

// The width the batch's terminal lines keep to: one column short of the terminal's, so that a
// full line never makes the terminal wrap.
std::size_t DisplayWidth() { return std::max<std::size_t>(platform::TerminalWidth(), 20) - 1; }

// One line per port: plain lines "<port>: <text>" as events come (of a transfer's progress only
// the lines ProgressLines lets through), or on a terminal one progress line per port redrawn in
// place.
class Display {
public:
  Display(std::ostream& out, bool terminal) : out_(out), terminal_(terminal), block_(out) {}

  void Event(const std::string& port, const std::string& text) {
    if (terminal_) return;
    Flush(port);
    Write(port, text);
  }
  void Progress(const std::string& port, int percent, const std::string& text) {
    if (terminal_) return;
    if (const auto line = progress_[port].Take(percent, text)) Write(port, *line);
  }
  // The port's run starts (again): its next transfer shows its first progress line.
  void Restart(const std::string& port) {
    if (!terminal_) progress_[port].Restart();
  }
  // A line of the batch itself (the cancel notice, a record that could not be written): above the
  // port lines on a terminal.
  void Note(std::ostream& plain, const std::string& text) {
    if (terminal_) block_.Above(EscapeControls(text));
    else plain << EscapeControls(text) << '\n' << std::flush;
  }
  // ports[i] and its row (none when it has not started).
  void Draw(const std::vector<std::string>& ports, const std::vector<std::optional<runs::PortRow>>& rows) {
    if (!terminal_) return;
    // One terminal line each: a long port cut in the middle while the state keeps some room, the
    // bar only where it leaves room for the state (else the percentage alone), the rest cut at the
    // end, each with an ellipsis.
    constexpr std::size_t cStateMin = 24;
    const std::size_t width = DisplayWidth();
    std::size_t portWidth = 0;
    for (const auto& p : ports) portWidth = std::max(portWidth, Columns(EscapeControls(p)));
    const std::size_t least = 4 + 2 * 2 + cStateMin; // "100%" and the gaps
    portWidth = std::min(portWidth, std::max(cPortMin, width > least ? width - least : 0));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const std::optional<runs::PortRow>& r = rows[i];
      std::string state;
      if (r && r->running) state = RunningStateText(*r);
      else if (r) state = r->advice.empty() ? r->text : r->text + "  What now: " + r->advice;
      const int percent = r && r->state == RowState::Done ? 100 : r ? r->percent : 0;
      std::string progress = ConsoleView::BarText(percent);
      if (width < portWidth + progress.size() + 60) progress = PadLeft(std::to_string(percent) + "%", 4);
      const std::string line = PadRight(CutMiddle(EscapeControls(ports[i]), portWidth), portWidth) + "  " + progress +
                               "  " + EscapeControls(state);
      lines.push_back(CutEnd(line, width));
    }
    block_.Draw(std::move(lines));
  }

private:
  void Write(const std::string& port, const std::string& text) {
    out_ << EscapeControls(port) << ": " << EscapeControls(text) << '\n' << std::flush;
  }
  // The port's progress line held back, before its next line.
  void Flush(const std::string& port) {
    if (const auto it = progress_.find(port); it != progress_.end())
      if (const auto held = it->second.Flush()) Write(port, *held);
  }

  std::ostream& out_;
  bool terminal_;
  LiveBlock block_;
  std::map<std::string, ProgressLines> progress_; // plain output: each port's progress lines
};

class Batch {
public:
  Batch(const runs::StationSettings& settings, const RunsOutput& output, std::ostream& out, std::ostream& err)
      : settings_(settings), output_(output), out_(out), err_(err), view_(output.json ? err : out),
        display_(view_, output.terminal),
        model_([this](std::function<void()> call) { box_.Push(std::move(call)); },
               runs::StationModel::Callbacks{
                   .changed = [this] { changed_ = true; },
                   .notice = [this](const std::string& text) { display_.Note(err_, "zol-ke-update-cli: " + text); },
                   .event = [this](const runs::ChildRunState& run, const runs::RunEvent& e) { OnEvent(run, e); },
                   .finished = [this](const runs::PortRow& row) { OnFinished(row); },
               }) {}

  int Run() {
    CancelSignals signals([this] { box_.Push([this] { OnCancel(); }); });
    if (const Status started = model_.Start(settings_); !started) {
      err_ << "zol-ke-update-cli: " << started.Reason() << '\n' << std::flush;
      return 1;
    }
    Draw();
    while (!model_.BatchEnded()) {
      // On a terminal a wait's countdown is drawn anew every second.
      if (output_.terminal && Waiting()) {
        if (auto call = box_.PopFor(std::chrono::seconds(1))) (*call)();
        else changed_ = true;
      } else {
        box_.Pop()();
      }
      if (changed_) {
        changed_ = false;
        Draw();
      }
    }
    Draw();
    std::vector<PortOutcome> outcomes;
    for (const auto& port : settings_.batchPorts) {
      const auto row = RowOf(port);
      if (!row) { // cannot happen: the model keeps a row for every port of a batch to its end
        outcomes.push_back({.port = port, .text = "no run"});
        continue;
      }
      outcomes.push_back(
          {row->port, row->state, row->exitStatus, row->text, row->elapsed, row->advice, row->toolErrors});
    }
    // A terminal gets the table within its width; a file or pipe gets every line whole.
    view_ << '\n'
          << SummaryTable(outcomes, output_.terminal ? std::optional<std::size_t>(DisplayWidth()) : std::nullopt)
          << std::flush;
    return BatchExitStatus(outcomes);
  }

private:
  void OnCancel() {
    if (!cancelRequested_) display_.Note(err_, "Cancel requested; waiting for every run to stop.");
    cancelRequested_ = true;
    model_.Stop();
  }

  void OnEvent(const runs::ChildRunState& run, const runs::RunEvent& e) {
    if (output_.json)
      out_ << e.object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
    if (e.kind == runs::RunEvent::Kind::Wait) {
      const auto length = run.wait ? run.wait->length : std::chrono::milliseconds(0);
      display_.Event(run.port, e.text + " (" + ConsoleView::SecondsText(length) + ")");
    } else if (e.kind == runs::RunEvent::Kind::Progress && e.percent) {
      display_.Progress(run.port, *e.percent, e.text);
    } else if (!e.text.empty()) {
      display_.Event(run.port, e.text);
    }
    if (e.kind == runs::RunEvent::Kind::Start) display_.Restart(run.port);
    if (e.kind == runs::RunEvent::Kind::Repeat && run.lastText != e.text) display_.Event(run.port, run.lastText);
  }

  void OnFinished(const runs::PortRow& row) {
    if (!row.resultCode) display_.Event(row.port, row.text); // no result event came: why it ended
    for (const auto& line : row.toolErrors) display_.Event(row.port, "DFU tool: " + line);
    display_.Event(row.port, "What now: " + row.advice);
  }

  std::optional<runs::PortRow> RowOf(const std::string& port) const {
    for (auto& row : model_.Rows())
      if (row.port == port) return row;
    return std::nullopt;
  }

  bool Waiting() const {
    for (const auto& row : model_.Rows())
      if (row.running && row.state == RowState::Waiting) return true;
    return false;
  }

  void Draw() {
    if (!output_.terminal) return;
    std::vector<std::optional<runs::PortRow>> rows;
    for (const auto& port : settings_.batchPorts) rows.push_back(RowOf(port));
    display_.Draw(settings_.batchPorts, rows);
  }

  const runs::StationSettings& settings_;
  RunsOutput output_;
  std::ostream& out_;
  std::ostream& err_;
  std::ostream& view_;
  Display display_;
  runs::Mailbox<std::function<void()>> box_;
  bool changed_ = false;
  bool cancelRequested_ = false;
  runs::StationModel model_; // after the mailbox it posts to: wound up before it
};

} // namespace

int RunBatch(const runs::StationSettings& settings, const RunsOutput& output, std::ostream& out, std::ostream& err) {
  Batch batch(settings, output, out, err);
  return batch.Run();
}

} // namespace zol::cli
