#include "cli/Batch.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

#include "cli/CancelSignals.h"
#include "cli/ConsoleView.h"
#include "cli/LiveBlock.h"
#include "cli/Station.h"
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
    return o.exitStatus >= 1 && o.exitStatus <= 255 ? o.exitStatus : 1;
  }
  return 0;
}

std::string OutcomeWord(const PortOutcome& o) {
  switch (o.state) {
  case RowState::Done:
    return "ok";
  case RowState::UpToDate:
    return "up to date";
  case RowState::Newer:
    return "newer";
  case RowState::Cancelled:
    return "cancelled";
  case RowState::Unplugged:
    return "unplugged";
  default:
    return "failed (" + std::to_string(o.exitStatus) + ")";
  }
}

std::string SummaryTable(const std::vector<PortOutcome>& outcomes) {
  constexpr int cColumns = 5;
  struct Row {
    std::string cells[cColumns];
  };
  std::vector<Row> rows{{{"Port", "Result", "Text", "Duration", "What now"}}};
  for (const auto& o : outcomes) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f s", static_cast<double>(o.duration.count()) / 1000.0);
    std::string text = o.text;
    for (std::size_t i = 0; i < o.toolErrors.size(); ++i) text += (i == 0 ? "  DFU tool: " : "; ") + o.toolErrors[i];
    rows.push_back(
        {{EscapeControls(o.port), OutcomeWord(o), EscapeControls(text), duration, EscapeControls(o.advice)}});
  }
  std::size_t width[cColumns] = {};
  for (const auto& r : rows)
    for (int c = 0; c < cColumns; ++c) width[c] = std::max(width[c], r.cells[c].size());
  std::string table;
  for (const auto& r : rows) {
    std::string line;
    for (int c = 0; c < cColumns; ++c) {
      line += r.cells[c];
      if (c < cColumns - 1) line += std::string(width[c] - r.cells[c].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + '\n';
  }
  return table;
}

runs::StationSettings BatchRunSettings(const BatchSettings& settings) {
  runs::StationSettings model;
  model.program = runs::Subprocess::SelfPath(settings.args.empty() ? std::string() : settings.args.front());
  model.historyFile = settings.historyFile;
  StationChildOptions(settings.args, model.options, model.plain);
  model.tracesDir = settings.tracesDir;
  model.keepTraces = settings.keepTraces;
  model.readInfoOnly = settings.readInfoOnly;
  model.reprogram = true; // a batch programs every unit unless --skip-up-to-date is given
  model.batchPorts = settings.ports;
  return model;
}

namespace {

// One line per port: plain lines "<port>: <text>" as events come, or on a terminal one progress
// line per port redrawn in place.
class Display {
public:
  Display(std::ostream& out, bool terminal) : out_(out), terminal_(terminal), block_(out) {}

  void Event(const std::string& port, const std::string& text) {
    if (!terminal_) out_ << EscapeControls(port) << ": " << EscapeControls(text) << '\n' << std::flush;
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
    std::size_t portWidth = 0;
    for (const auto& p : ports) portWidth = std::max(portWidth, EscapeControls(p).size());
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const std::optional<runs::PortRow>& r = rows[i];
      const std::string port = EscapeControls(ports[i]);
      std::string text = r ? r->text : std::string();
      if (r && r->running && r->state == RowState::Waiting)
        text = r->waitText + ": " + std::to_string(r->waitSeconds) + " s";
      if (r && !r->running && !r->advice.empty()) text += "  What now: " + r->advice;
      // One terminal line each, cut with an ellipsis where the terminal is narrower; the bar only
      // where it leaves room for the text (else the percentage alone).
      const std::size_t width = std::max<std::size_t>(platform::TerminalWidth(), 20) - 1;
      const int percent = r && r->state == RowState::Done ? 100 : r ? r->percent : 0;
      std::string progress = ConsoleView::BarText(percent);
      if (width < portWidth + progress.size() + 60) progress = PadLeft(std::to_string(percent) + "%", 4);
      std::string line =
          port + std::string(portWidth - port.size(), ' ') + "  " + progress + "  " + EscapeControls(text);
      lines.push_back(CutEnd(line, width));
    }
    block_.Draw(std::move(lines));
  }

private:
  std::ostream& out_;
  bool terminal_;
  LiveBlock block_;
};

class Batch {
public:
  Batch(const BatchSettings& settings, std::ostream& out, std::ostream& err)
      : settings_(settings), out_(out), err_(err), view_(settings.json ? err : out), display_(view_, settings.terminal),
        model_([this](std::function<void()> call) { box_.Push(std::move(call)); },
               runs::StationModel::Callbacks{
                   .changed = [this] { changed_ = true; },
                   .notice = [this](const std::string& text) { display_.Note(err_, "zol-ke-update-cli: " + text); },
                   .event = [this](const runs::ChildRunState& run, const runs::RunEvent& e) { OnEvent(run, e); },
                   .finished = [this](const runs::PortRow& row) { OnFinished(row); },
               }) {}

  int Run() {
    const runs::StationSettings model = BatchRunSettings(settings_);
    CancelSignals signals([this] { box_.Push([this] { OnCancel(); }); });
    if (const Status started = model_.Start(model); !started) {
      err_ << "zol-ke-update-cli: " << started.Reason() << '\n' << std::flush;
      return 1;
    }
    Draw();
    while (!model_.BatchEnded()) {
      // On a terminal a wait's countdown is drawn anew every second.
      if (settings_.terminal && Waiting()) {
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
    for (const auto& port : settings_.ports) {
      const auto row = RowOf(port);
      if (!row) { // cannot happen: the model keeps a row for every port of a batch to its end
        outcomes.push_back({.port = port, .text = "no run"});
        continue;
      }
      outcomes.push_back(
          {row->port, row->state, row->exitStatus, row->text, row->elapsed, row->advice, row->toolErrors});
    }
    view_ << '\n' << SummaryTable(outcomes) << std::flush;
    return BatchExitStatus(outcomes);
  }

private:
  void OnCancel() {
    if (!cancelRequested_) display_.Note(err_, "Cancel requested; waiting for every run to stop.");
    cancelRequested_ = true;
    model_.Stop();
  }

  void OnEvent(const runs::ChildRunState& run, const runs::RunEvent& e) {
    if (settings_.json)
      out_ << e.object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
    if (e.kind == runs::RunEvent::Kind::Wait) {
      const auto length = run.wait ? run.wait->length : std::chrono::milliseconds(0);
      display_.Event(run.port, e.text + " (" + ConsoleView::SecondsText(length) + ")");
    } else if (!e.text.empty()) {
      display_.Event(run.port, e.text);
    }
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
    if (!settings_.terminal) return;
    std::vector<std::optional<runs::PortRow>> rows;
    for (const auto& port : settings_.ports) rows.push_back(RowOf(port));
    display_.Draw(settings_.ports, rows);
  }

  const BatchSettings& settings_;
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

int RunBatch(const BatchSettings& settings, std::ostream& out, std::ostream& err) {
  Batch batch(settings, out, err);
  return batch.Run();
}

} // namespace zol::cli
