#include "cli/Batch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli/CancelSignals.h"
#include "cli/ChildLines.h"
#include "cli/ConsoleView.h"
#include "cli/Subprocess.h"
#include "cli/TextEscape.h"

namespace zol::cli {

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

int BatchExitStatus(const std::vector<PortOutcome>& outcomes) {
  for (const auto& o : outcomes) {
    if (o.exitStatus == 0) continue;
    return o.exitStatus >= 1 && o.exitStatus <= 255 ? o.exitStatus : 1;
  }
  return 0;
}

std::string SummaryTable(const std::vector<PortOutcome>& outcomes) {
  struct Row {
    std::string cells[4];
  };
  std::vector<Row> rows{{{"Port", "Result", "Text", "Duration"}}};
  for (const auto& o : outcomes) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f s", static_cast<double>(o.duration.count()) / 1000.0);
    rows.push_back({{EscapeControls(o.port), o.exitStatus == 0 ? "ok" : "failed (" + std::to_string(o.exitStatus) + ")",
                     EscapeControls(o.text), duration}});
  }
  std::size_t width[4] = {};
  for (const auto& r : rows)
    for (int c = 0; c < 4; ++c) width[c] = std::max(width[c], r.cells[c].size());
  std::string table;
  for (const auto& r : rows) {
    std::string line;
    for (int c = 0; c < 4; ++c) {
      line += r.cells[c];
      if (c < 3) line += std::string(width[c] - r.cells[c].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + '\n';
  }
  return table;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Message {
  enum class Kind { Out, Err, Exited, Cancel } kind;
  std::size_t child = 0;
  std::string line;
  int status = 0;
};

struct Child {
  std::string port;
  std::unique_ptr<Subprocess> process;
  Clock::time_point started;
  Clock::time_point ended;
  bool running = false;
  bool eventsSeen = false; // its cancel handler is in place once its first event arrived
  bool interrupted = false;
  int percent = 0;
  std::string lastText;
  std::optional<std::string> resultText;
  std::optional<int> status;
  std::deque<std::string> errTail; // last lines of standard error, for a run that ends without a result
  std::thread outReader;
  std::thread errReader;
};

// Reads a stream line by line into the mailbox.
void ReadLines(Subprocess& process, Subprocess::Stream stream, Mailbox<Message>& box, std::size_t index,
               Message::Kind kind) {
  ReadChildLines(process, stream, [&](std::string line) { box.Push({kind, index, std::move(line), 0}); });
}

class Display {
public:
  Display(std::ostream& out, bool terminal, const std::vector<Child>& children)
      : out_(out), terminal_(terminal), children_(children) {}

  void Event(std::size_t i, const std::string& text) {
    if (terminal_) Redraw();
    else out_ << EscapeControls(children_[i].port) << ": " << EscapeControls(text) << '\n' << std::flush;
  }
  // A line of the batch itself (the cancel notice): above the port lines on a terminal.
  void Note(std::ostream& plain, const std::string& text) {
    if (!terminal_) {
      plain << text << '\n' << std::flush;
      return;
    }
    if (drawn_) out_ << "\x1b[" << children_.size() << 'A';
    out_ << '\r' << text << "\x1b[K\n";
    drawn_ = false;
    Redraw();
  }
  void Redraw() {
    if (!terminal_) return;
    std::size_t portWidth = 0;
    for (const auto& c : children_) portWidth = std::max(portWidth, EscapeControls(c.port).size());
    if (drawn_) out_ << "\x1b[" << children_.size() << 'A';
    for (const auto& c : children_) {
      const std::string port = EscapeControls(c.port);
      std::string line = port + std::string(portWidth - port.size(), ' ') + "  " +
                         ConsoleView::BarText(c.status && *c.status == 0 ? 100 : c.percent) + "  " +
                         EscapeControls(c.resultText ? *c.resultText : c.lastText);
      if (line.size() > 160) line.resize(160);
      out_ << '\r' << line << "\x1b[K\n";
    }
    out_ << std::flush;
    drawn_ = true;
  }

private:
  std::ostream& out_;
  bool terminal_;
  const std::vector<Child>& children_;
  bool drawn_ = false;
};

} // namespace

int RunBatch(const BatchSettings& settings, std::ostream& out, std::ostream& err) {
  const std::string self = Subprocess::SelfPath(settings.args.empty() ? std::string() : settings.args.front());
  std::ostream& view = settings.json ? err : out;
  Mailbox<Message> box;
  std::vector<Child> children(settings.ports.size());
  Display display(view, settings.terminal, children);
  // Whatever ends this function, no child is left running and no reader thread is left joinable.
  struct Cleanup {
    std::vector<Child>& children;
    ~Cleanup() {
      for (auto& c : children) {
        if (c.outReader.joinable() && c.process) c.process->Interrupt();
        if (c.outReader.joinable()) c.outReader.join();
        if (c.errReader.joinable()) c.errReader.join();
      }
    }
  } cleanup{children};

  bool cancelRequested = false;
  CancelSignals signals([&box] { box.Push({Message::Kind::Cancel, 0, {}, 0}); });

  std::size_t running = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    Child& c = children[i];
    c.port = settings.ports[i];
    c.started = Clock::now();
    try {
      c.process = std::make_unique<Subprocess>(ChildArgs(settings.args, self, c.port));
    } catch (const std::exception& e) {
      c.status = 1;
      c.resultText = e.what();
      c.ended = c.started;
      continue;
    }
    c.running = true;
    ++running;
    Subprocess& p = *c.process;
    c.outReader = std::thread([&p, &box, i] {
      ReadLines(p, Subprocess::Stream::Out, box, i, Message::Kind::Out);
      box.Push({Message::Kind::Exited, i, {}, p.Wait()});
    });
    c.errReader = std::thread([&p, &box, i] { ReadLines(p, Subprocess::Stream::Err, box, i, Message::Kind::Err); });
  }
  display.Redraw();

  // A run that already reported its result has nothing left to cancel: it may be shutting down with
  // its own Ctrl-C handling already removed, and a signal then would only turn its result into a
  // death by SIGINT.
  const auto interrupt = [](Child& c) {
    if (c.running && c.eventsSeen && !c.interrupted && !c.resultText) {
      c.interrupted = true;
      c.process->Interrupt();
    }
  };

  while (running > 0) {
    Message m = box.Pop();
    if (m.kind == Message::Kind::Cancel) {
      if (!cancelRequested) display.Note(err, "Cancel requested; waiting for every run to stop.");
      cancelRequested = true;
      for (auto& c : children) interrupt(c);
      continue;
    }
    Child& c = children[m.child];
    switch (m.kind) {
    case Message::Kind::Out: {
      const auto event = nlohmann::json::parse(m.line, nullptr, false);
      if (!event.is_object()) {
        display.Event(m.child, m.line); // not an event: show it as it is
        break;
      }
      if (settings.json) out << m.line << '\n' << std::flush;
      c.eventsSeen = true;
      if (cancelRequested) interrupt(c);
      const std::string kind = event.value("event", "");
      const auto text = event.find("text");
      const std::string t = text != event.end() && text->is_string() ? text->get<std::string>() : std::string();
      if (kind == "progress") c.percent = event.value("percent", c.percent);
      if (kind == "start") c.percent = 0;
      if (kind == "result") c.resultText = t;
      else if (kind != "progress" && !t.empty()) c.lastText = t;
      if (!t.empty()) display.Event(m.child, t);
      break;
    }
    case Message::Kind::Err:
      c.errTail.push_back(m.line);
      if (c.errTail.size() > 5) c.errTail.pop_front();
      break;
    case Message::Kind::Exited:
      c.running = false;
      c.status = m.status;
      c.ended = Clock::now();
      --running;
      if (!c.resultText) {
        c.resultText = "ended without a result (exit status " + std::to_string(m.status) + ")";
        if (!c.errTail.empty()) *c.resultText += ": " + c.errTail.back();
        display.Event(m.child, *c.resultText);
      } else {
        display.Redraw();
      }
      break;
    case Message::Kind::Cancel:
      break;
    }
  }
  for (auto& c : children) {
    if (c.outReader.joinable()) c.outReader.join();
    if (c.errReader.joinable()) c.errReader.join();
  }

  std::vector<PortOutcome> outcomes;
  for (const auto& c : children)
    outcomes.push_back({c.port, c.status.value_or(1), c.resultText.value_or(""),
                        std::chrono::duration_cast<std::chrono::milliseconds>(c.ended - c.started)});
  view << '\n' << SummaryTable(outcomes) << std::flush;
  return BatchExitStatus(outcomes);
}

} // namespace zol::cli
