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

runs::StationSettings StationRunSettings(const CliOptions& options, const std::string& self,
                                         std::chrono::milliseconds rescanInterval) {
  runs::RunRequest run = RunRequestOf(options);
  run.port.clear(); // each run gets its own
  // A logger that never answers is not asked for ever.
  run.maxRepeats = options.maxRepeats.value_or(runs::cStationMaxRepeats);
  run.skipUpToDate = options.skipUpToDate || (!options.reprogram && !options.readInfoOnly);
  return {.program = self,
          .patterns = options.ports,
          .run = std::move(run),
          .tracesDir = options.tracesDir,
          .rescanInterval = rescanInterval};
}

namespace {

using Clock = std::chrono::steady_clock;

// Where the station's lines go: plain lines with the time, or on a terminal the live table below
// the lines that stay.
class Display {
public:
  Display(std::ostream& out, bool terminal, std::string title)
      : out_(out), terminal_(terminal), title_(std::move(title)), block_(out) {}

  // A line that stays (a run's result, a notice), escaped: a notice names ports and files too.
  void Line(const std::string& text) {
    const std::string shown = EscapeControls(text);
    if (terminal_) block_.Above(runs::LocalClockNow() + "  " + shown);
    else out_ << runs::LocalClockNow() << "  " << shown << '\n' << std::flush;
  }
  // A line of plain output only (a run's start, a port that went away): the table shows these.
  void Detail(const std::string& text) {
    if (!terminal_) out_ << runs::LocalClockNow() << "  " << text << '\n' << std::flush;
  }
  void Table(const runs::StationCounts& counts, const std::vector<runs::PortRow>& rows) {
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
  Station(const runs::StationSettings& settings, const RunsOutput& output, std::ostream& out, std::ostream& err)
      : settings_(settings), output_(output), out_(out), view_(output.json ? err : out),
        display_(view_, output.terminal, Title(settings)),
        model_(
            [this](std::function<void()> call) { box_.Push(std::move(call)); },
            runs::StationModel::Callbacks{
                .changed = [this] { changed_ = true; },
                .notice = [this](const std::string& text) { display_.Line("zol-ke-update-cli: " + text); },
                .started =
                    [this](const std::string& port, long long run, const std::string& usb) {
                      display_.Detail(EscapeControls(port) + "  run " + std::to_string(run) + " started" +
                                      (usb.empty() ? std::string() : "  USB " + EscapeControls(usb)));
                    },
                .unplugged =
                    [this](const std::string& port, bool running) {
                      display_.Detail(EscapeControls(port) + (running ? "  unplugged during its run" : "  unplugged"));
                    },
                .event = [this](const runs::ChildRunState& run, const runs::RunEvent& event) { OnEvent(run, event); },
                .finished = [this](const runs::PortRow& row) { display_.Line(ResultLine(row)); }}) {}

  int Run() {
    if (const Status started = model_.Start(settings_); !started) {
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
      if (output_.terminal) {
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
    view_ << '\n' << "Station ended. " << SummaryText(model_.Counts()) << '\n' << std::flush;
    return model_.FirstFailure().value_or(0);
  }

private:
  static std::string Title(const runs::StationSettings& s) {
    std::string what = s.run.readInfoOnly ? "Inventory" : "Station";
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
    if (!output_.json) return;
    nlohmann::json object = event.object;
    object["run"] = run.id;
    out_ << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
  }

  void Redraw() {
    if (!output_.terminal) return;
    drawnWidth_ = platform::TerminalWidth();
    display_.Table(model_.Counts(), model_.Rows());
  }

  const runs::StationSettings& settings_;
  RunsOutput output_;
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

int RunStation(const runs::StationSettings& settings, const RunsOutput& output, std::ostream& out, std::ostream& err) {
  // The machine stays awake while the station watches (where the system offers it).
  const platform::SleepBlock awake;
  Station station(settings, output, out, err);
  return station.Run();
}

} // namespace zol::cli
