#include "cli/Batch.h"

#include <algorithm>
#include <map>
#include <filesystem>
#include <cstdio>
#include <optional>

#include "cli/CancelSignals.h"
#include "cli/ConsoleView.h"
#include "cli/LiveBlock.h"
#include "cli/TextColumns.h"
#include "platform/TerminalWidth.h"
#include "cli/TextEscape.h"
#include "runs/ChildHistory.h"
#include "runs/TraceFolder.h"
#include "platform/Path.h"
#include "runs/ChildLines.h"
#include "runs/ChildRuns.h"
#include "runs/Subprocess.h"

namespace zol::cli {

namespace {
constexpr int cUpToDateCode = 71; // the unit already ran the chosen firmware: not programmed
} // namespace

std::vector<std::string> ChildArgs(const std::vector<std::string>& args, const std::string& self,
                                   const std::string& port) {
  std::vector<std::string> out{self};
  bool json = false;
  std::size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break; // from here on only plain arguments: the child's options go before it
    if (a == "--port") {
      ++i; // and its value
      continue;
    }
    if (a.starts_with("--port=")) continue;
    if (a == "--json") json = true;
    out.push_back(a);
  }
  out.push_back("--port");
  out.push_back(port);
  if (!json) out.push_back("--json");
  out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())), args.end());
  return out;
}

std::vector<std::string> TracedChildArgs(std::vector<std::string> child, const std::string& tracePath,
                                         const std::string& historyPath) {
  std::vector<std::string> out;
  std::size_t i = 0;
  for (; i < child.size(); ++i) {
    const std::string& a = child[i];
    if (i > 0 && a == "--") break;
    const bool history = !historyPath.empty() && (a == "--history" || a.starts_with("--history="));
    if (a == "--traces" || (history && a == "--history")) {
      ++i; // and its value
      continue;
    }
    if (a.starts_with("--traces=") || a == "--keep-traces" || history) continue;
    out.push_back(a);
  }
  if (!tracePath.empty()) out.insert(out.end(), {"--trace", tracePath});
  if (!historyPath.empty()) out.insert(out.end(), {"--history", historyPath});
  out.insert(out.end(), child.begin() + static_cast<std::ptrdiff_t>(std::min(i, child.size())), child.end());
  return out;
}

int BatchExitStatus(const std::vector<PortOutcome>& outcomes) {
  for (const auto& o : outcomes) {
    if (o.exitStatus == 0) continue;
    return o.exitStatus >= 1 && o.exitStatus <= 255 ? o.exitStatus : 1;
  }
  return 0;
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
    const std::string result = o.exitStatus != 0               ? "failed (" + std::to_string(o.exitStatus) + ")"
                               : o.resultCode == cUpToDateCode ? "up to date"
                                                               : "ok";
    rows.push_back({{EscapeControls(o.port), result, EscapeControls(o.text), duration, EscapeControls(o.advice)}});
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

namespace {

using Clock = std::chrono::steady_clock;

// What the batch's one thread waits for: a run's message, or Ctrl-C.
struct Message {
  std::optional<runs::ChildMessage> child; // none: cancel
};

// "Waiting for the unit to restart: 18 s": the wait's purpose and the seconds left, rounded up.
std::string WaitText(const runs::ChildRunState::Wait& wait, Clock::time_point now) {
  return wait.text + ": " + std::to_string(wait.SecondsLeft(now)) + " s";
}

// One line per port: plain lines "<port>: <text>" as events come, or on a terminal one progress
// line per port redrawn in place.
class Display {
public:
  Display(std::ostream& out, bool terminal) : out_(out), terminal_(terminal), block_(out) {}

  void Event(const std::string& port, const std::string& text) {
    if (!terminal_) out_ << EscapeControls(port) << ": " << EscapeControls(text) << '\n' << std::flush;
  }
  // A line of the batch itself (the cancel notice): above the port lines on a terminal.
  void Note(std::ostream& plain, const std::string& text) {
    if (terminal_) block_.Above(text);
    else plain << text << '\n' << std::flush;
  }
  // ports[i] and its run (none when it has not started).
  void Draw(const std::vector<std::string>& ports, const std::vector<const runs::ChildRunState*>& states) {
    if (!terminal_) return;
    std::size_t portWidth = 0;
    for (const auto& p : ports) portWidth = std::max(portWidth, EscapeControls(p).size());
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const runs::ChildRunState* s = states[i];
      const std::string port = EscapeControls(ports[i]);
      const bool done = s != nullptr && s->ended && s->exitStatus == 0;
      std::string text = s == nullptr ? std::string() : s->resultText.value_or(s->lastText);
      if (s != nullptr && !s->ended && s->wait) text = WaitText(*s->wait, Clock::now());
      if (s != nullptr && s->ended && !s->advice.empty()) text += "  What now: " + s->advice;
      // One terminal line each, cut with an ellipsis where the terminal is narrower; the bar only
      // where it leaves room for the text (else the percentage alone).
      const std::size_t width = std::max<std::size_t>(platform::TerminalWidth(), 20) - 1;
      const int percent = done ? 100 : s != nullptr ? s->percent : 0;
      std::string progress = ConsoleView::BarText(percent);
      if (width < portWidth + progress.size() + 60) progress = PadLeft(std::to_string(percent) + "%", 4);
      std::string line =
          port + std::string(portWidth - port.size(), ' ') + "  " + progress + "  " + EscapeControls(text);
      line = CutEnd(line, width);
      lines.push_back(std::move(line));
    }
    block_.Draw(std::move(lines));
  }

private:
  std::ostream& out_;
  bool terminal_;
  LiveBlock block_;
};

} // namespace

int RunBatch(const BatchSettings& settings, std::ostream& out, std::ostream& err) {
  const std::string self = runs::Subprocess::SelfPath(settings.args.empty() ? std::string() : settings.args.front());
  std::ostream& view = settings.json ? err : out;
  runs::Mailbox<Message> box;
  runs::ChildRuns engine([&box](runs::ChildMessage m) { box.Push({std::move(m)}); });
  Display display(view, settings.terminal);

  // Traced runs: a new file per run; with a history file each run writes a private line that gets
  // its trace's fate before it is appended (a removed trace is not named).
  std::optional<runs::ChildHistory> history;
  std::map<long long, std::string> traces;
  if (settings.tracesDir) {
    std::error_code error;
    std::filesystem::create_directories(platform::PathFromUtf8(*settings.tracesDir), error);
    if (settings.historyFile) {
      try {
        history.emplace(*settings.historyFile);
      } catch (const std::exception& e) {
        err << "zol-ke-update-cli: " << e.what() << '\n';
        return 1;
      }
    }
  }
  std::vector<long long> ids;
  for (const auto& port : settings.ports) {
    std::vector<std::string> argv = ChildArgs(settings.args, self, port);
    if (settings.tracesDir) {
      const long long id = engine.NextId();
      traces[id] = runs::NewTraceFile(*settings.tracesDir, port);
      argv = TracedChildArgs(std::move(argv), traces[id], history ? history->PathFor(id) : std::string());
    }
    ids.push_back(engine.Start(port, argv));
  }
  // A run's trace once it has ended: removed after a success (unless kept), the folder bounded;
  // its history line, where the batch writes them, names what is left.
  const auto settle = [&](const runs::ChildRunState& run) {
    const auto trace = traces.find(run.id);
    if (trace == traces.end()) return;
    const std::string kept = runs::SettleTrace(trace->second, run.exitStatus == 0, settings.keepTraces);
    if (const Status bound = runs::BoundTraceFolder(*settings.tracesDir); !bound)
      display.Note(err, "zol-ke-update-cli: " + bound.Reason());
    if (history) {
      const nlohmann::json additions = {{"trace", kept.empty() ? nlohmann::json() : nlohmann::json(kept)}};
      if (const Status appended = history->Append(run, additions); !appended)
        display.Note(err, "zol-ke-update-cli: " + appended.Reason());
    }
  };
  const auto draw = [&] {
    std::vector<const runs::ChildRunState*> states;
    for (long long id : ids) states.push_back(engine.Find(id));
    display.Draw(settings.ports, states);
  };
  draw();

  bool cancelRequested = false;
  CancelSignals signals([&box] { box.Push({std::nullopt}); });
  const auto waiting = [&] {
    for (long long id : ids)
      if (const auto* s = engine.Find(id); s != nullptr && !s->ended && s->wait) return true;
    return false;
  };
  while (engine.Running() > 0) {
    // On a terminal a wait's countdown is drawn anew every second.
    std::optional<Message> next;
    if (settings.terminal && waiting()) next = box.PopFor(std::chrono::seconds(1));
    else next = box.Pop();
    if (!next) {
      draw();
      continue;
    }
    Message m = std::move(*next);
    if (!m.child) {
      if (!cancelRequested) display.Note(err, "Cancel requested; waiting for every run to stop.");
      cancelRequested = true;
      engine.CancelAll();
      continue;
    }
    const runs::ChildMessage::Kind kind = m.child->kind;
    const std::string line = kind == runs::ChildMessage::Kind::Out ? m.child->line : std::string();
    const runs::ChildRuns::Update update = engine.Take(std::move(*m.child));
    const runs::ChildRunState* state = engine.Find(update.run);
    if (state == nullptr) continue;
    if (update.kind == runs::ChildRuns::Update::Kind::Event) {
      const runs::RunEvent& e = update.event;
      if (settings.json && e.kind != runs::RunEvent::Kind::Text) out << line << '\n' << std::flush;
      if (e.kind == runs::RunEvent::Kind::Wait) {
        const auto length = state->wait ? state->wait->length : std::chrono::milliseconds(0);
        display.Event(state->port, e.text + " (" + ConsoleView::SecondsText(length) + ")");
      } else if (!e.text.empty()) {
        display.Event(state->port, e.text);
      }
      if (e.kind == runs::RunEvent::Kind::Repeat && state->lastText != e.text)
        display.Event(state->port, state->lastText); // the hint
      if (e.kind == runs::RunEvent::Kind::Result) display.Event(state->port, "What now: " + state->advice);
    } else if (update.kind == runs::ChildRuns::Update::Kind::Ended && !state->resultSeen) {
      display.Event(state->port, *state->resultText);
      display.Event(state->port, "What now: " + state->advice);
    } else if (update.kind == runs::ChildRuns::Update::Kind::None) {
      continue;
    }
    if (update.kind == runs::ChildRuns::Update::Kind::Ended) settle(*state);
    draw();
  }

  std::vector<PortOutcome> outcomes;
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const runs::ChildRunState& s = *engine.Find(ids[i]);
    outcomes.push_back(
        {settings.ports[i], s.exitStatus, s.resultText.value_or(""), s.Elapsed(now), s.advice, s.resultCode});
  }
  view << '\n' << SummaryTable(outcomes) << std::flush;
  return BatchExitStatus(outcomes);
}

} // namespace zol::cli
