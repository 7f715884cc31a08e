#include "cli/Station.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/CancelSignals.h"
#include "cli/LiveBlock.h"
#include "cli/StationTable.h"
#include "cli/TextEscape.h"
#include "platform/SleepBlock.h"
#include "platform/TerminalWidth.h"
#include "runs/ChildLines.h"
#include "runs/IsoTime.h"
#include "runs/StationModel.h"
#include "runs/Subprocess.h"

namespace zol::cli {

namespace {

// The station's own options, which its runs do not get.
bool StationOnly(const std::string& a) { return a == "--watch" || a == "--reprogram" || a == "--keep-traces"; }
bool TakesValue(const std::string& a) { return a == "--history" || a == "--port" || a == "--traces"; }
bool StationOnlyWithValue(const std::string& a) {
  return a.starts_with("--history=") || a.starts_with("--port=") || a.starts_with("--traces=");
}

} // namespace

void StationChildOptions(const std::vector<std::string>& args, std::vector<std::string>& options,
                         std::vector<std::string>& plain) {
  options.clear();
  plain.clear();
  std::size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break; // plain arguments from here on
    if (StationOnly(a) || StationOnlyWithValue(a)) continue;
    if (TakesValue(a)) {
      ++i; // and its value
      continue;
    }
    options.push_back(a);
  }
  if (i < args.size()) plain.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
}

std::vector<std::string> StationChildArgs(const std::vector<std::string>& args, const std::string& self,
                                          const std::string& port, const nlohmann::json& historyFields) {
  runs::StationSettings settings;
  settings.program = self;
  StationChildOptions(args, settings.options, settings.plain);
  runs::AddMaxRepeats(settings.options); // a logger that never answers is not asked for ever
  const auto plain = std::find(args.begin(), args.end(), "--");
  settings.reprogram = std::find(args.begin(), plain, "--reprogram") != plain;
  settings.readInfoOnly = std::find(args.begin(), plain, "--read-info-only") != plain;
  for (auto a = args.begin(); a != plain; ++a) {
    if (*a == "--history" && a + 1 != plain) settings.historyFile = *(a + 1);
    else if (a->starts_with("--history=")) settings.historyFile = a->substr(10);
  }
  return runs::StationChildCommandLine(settings, port, historyFields);
}

namespace {

using Clock = std::chrono::steady_clock;
using runs::RowState;

// Where the station's lines go: plain lines with the time, or on a terminal the live table below
// the lines that stay.
class Display {
public:
  Display(std::ostream& out, bool terminal, std::string title)
      : out_(out), terminal_(terminal), title_(std::move(title)), block_(out) {}

  // A line that stays (a run's result, a notice).
  void Line(const std::string& text) {
    if (terminal_) block_.Above(runs::LocalClockNow() + "  " + text);
    else out_ << runs::LocalClockNow() << "  " << text << '\n' << std::flush;
  }
  // A line of plain output only (a run's start, a port that went away): the table shows these.
  void Detail(const std::string& text) {
    if (!terminal_) out_ << runs::LocalClockNow() << "  " << text << '\n' << std::flush;
  }
  void Table(const StationCounts& counts, const std::vector<StationRow>& rows) {
    if (terminal_)
      block_.Draw(TableLines(title_, counts, rows, std::max<std::size_t>(platform::TerminalWidth(), 20) - 1));
  }
  // Leaves the table on the screen as it is last drawn.
  void Close() { block_.Leave(); }

private:
  std::ostream& out_;
  bool terminal_;
  std::string title_;
  LiveBlock block_;
};

class Station {
public:
  Station(const StationSettings& settings, std::ostream& out, std::ostream& err)
      : settings_(settings), out_(out), view_(settings.json ? err : out),
        display_(view_, settings.terminal, Title(settings)),
        model_([this](std::function<void()> call) { box_.Push(std::move(call)); },
               runs::StationModel::Callbacks{
                   [this] { changed_ = true; },
                   [this](const std::string& text) { display_.Line("zol-ke-update-cli: " + text); },
                   [this](const std::string& port, long long run, const std::string& usb) {
                     display_.Detail(EscapeControls(port) + "  run " + std::to_string(run) + " started" +
                                     (usb.empty() ? std::string() : "  USB " + EscapeControls(usb)));
                   },
                   [this](const std::string& port, bool running) {
                     display_.Detail(EscapeControls(port) + (running ? "  unplugged during its run" : "  unplugged"));
                   },
                   [this](const runs::ChildRunState& run, const runs::RunEvent& event) { OnEvent(run, event); },
                   [this](const runs::PortRow& row) { display_.Line(ResultLine(RowOf(row))); }}) {}

  int Run() {
    runs::StationSettings model;
    model.program = runs::Subprocess::SelfPath(settings_.args.empty() ? std::string() : settings_.args.front());
    model.patterns = settings_.patterns;
    model.historyFile = settings_.historyFile;
    StationChildOptions(settings_.args, model.options, model.plain);
    runs::AddMaxRepeats(model.options); // a logger that never answers is not asked for ever
    model.reprogram = settings_.reprogram;
    model.tracesDir = settings_.tracesDir;
    model.keepTraces = settings_.keepTraces;
    model.readInfoOnly = settings_.readInfoOnly;
    model.rescanInterval = settings_.rescanInterval;
    if (const Status started = model_.Start(model); !started) {
      view_ << "zol-ke-update-cli: " << started.Reason() << '\n' << std::flush;
      return 1;
    }
    const auto every = settings_.rescanInterval.count();
#ifdef _WIN32
    const char* const events = "device notifications and ";
#else
    const char* const events = "udev events and ";
#endif
    display_.Line(Title(settings_) + " (" + (model_.UsesDeviceEvents() ? events : "") + "a look every " +
                  (every % 1000 == 0 ? std::to_string(every / 1000) + " s" : std::to_string(every) + " ms") +
                  "). Ctrl-C ends.");
    CancelSignals signals([this] { box_.Push([this] { OnCancel(); }); });

    // Calls posted by the model and the signals; on a terminal the table is drawn again after every
    // change, every second while runs go on (elapsed times, countdowns), and when the terminal's
    // width has changed (looked at once a second).
    auto lastDraw = Clock::now();
    Redraw();
    while (!(cancelling_ && model_.Running() == 0)) {
      if (settings_.terminal) {
        const auto next = lastDraw + std::chrono::seconds(1);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        if (auto call = box_.PopFor(std::max(left, std::chrono::milliseconds(0)))) (*call)();
        else if (model_.Running() > 0 || platform::TerminalWidth() != drawnWidth_) changed_ = true;
        else lastDraw = Clock::now();
      } else {
        box_.Pop()();
      }
      if (changed_) {
        changed_ = false;
        Redraw();
        lastDraw = Clock::now();
      }
    }
    Redraw();
    display_.Close();
    view_ << '\n' << "Station ended. " << SummaryText(Counts()) << '\n' << std::flush;
    return model_.FirstFailure().value_or(0);
  }

private:
  static std::string Title(const StationSettings& s) {
    std::string what = s.readInfoOnly ? "Inventory" : "Station";
    if (s.patterns.empty()) return what + ": watching the logger ports";
    std::string joined;
    for (const auto& p : s.patterns) joined += (joined.empty() ? "" : ", ") + EscapeControls(p);
    return what + ": watching " + joined;
  }

  void OnCancel() {
    if (!cancelling_) display_.Line("Cancel requested; waiting for every run to stop.");
    cancelling_ = true;
    model_.Stop();
  }

  void OnEvent(const runs::ChildRunState& run, const runs::RunEvent& event) {
    if (!settings_.json) return;
    nlohmann::json object = event.object;
    object["run"] = run.id;
    out_ << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
  }

  StationRow RowOf(const runs::PortRow& r) const {
    StationRow row;
    row.port = EscapeControls(r.port);
    row.run = r.run;
    row.logger = EscapeControls(r.logger);
    row.unit = EscapeControls(r.unit);
    if (!row.unit.empty() && !r.before.empty()) row.unit.append(" ").append(r.before);
    if (!row.unit.empty() && !r.after.empty()) row.unit.append(" -> ").append(r.after);
    row.usb = EscapeControls(r.usb);
    row.running = r.running;
    row.percent = r.percent;
    row.text = EscapeControls(r.text);
    row.exitStatus = r.exitStatus;
    row.outcome = r.state;
    row.duration = r.elapsed;
    row.state = r.running ? EscapeControls(RunningStateText(r)) : std::string();
    row.advice = EscapeControls(r.advice);
    row.unplugged = r.state == RowState::Unplugged;
    for (const auto& line : r.toolErrors) row.toolErrors.push_back(EscapeControls(line));
    return row;
  }

  StationCounts Counts() const {
    const runs::StationCounts c = model_.Counts();
    StationCounts counts;
    counts.succeeded = c.updated;
    counts.upToDate = c.upToDate;
    counts.newer = c.newer;
    counts.failed = c.failed;
    counts.cancelled = c.cancelled;
    counts.running = c.running;
    return counts;
  }

  void Redraw() {
    if (!settings_.terminal) return;
    std::vector<StationRow> rows;
    for (const auto& r : model_.Rows()) rows.push_back(RowOf(r));
    drawnWidth_ = platform::TerminalWidth();
    display_.Table(Counts(), rows);
  }

  const StationSettings& settings_;
  std::ostream& out_;
  std::ostream& view_;
  Display display_;
  runs::Mailbox<std::function<void()>> box_;
  bool changed_ = false;
  bool cancelling_ = false;
  std::size_t drawnWidth_ = 0; // the terminal's width at the last drawing
  runs::StationModel model_;   // after the mailbox it posts to: wound up before it
};

} // namespace

int RunStation(const StationSettings& settings, std::ostream& out, std::ostream& err) {
  // The machine stays awake while the station watches (where the system offers it).
  const platform::SleepBlock awake;
  Station station(settings, out, err);
  return station.Run();
}

} // namespace zol::cli
