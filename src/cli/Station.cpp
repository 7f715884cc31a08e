/*
 * Runs one loop on the calling thread that takes messages from a mailbox filled by the port
 * watcher, the child engine and the cancel signals, so the counts, rows and port state are touched
 * by one thread. A port list goes to StationPorts, which says what to start. A child message goes
 * to the engine, and when it ends a run, Finish counts it, writes the history, prints the result
 * and may start the port again. After a cancel nothing new starts, and the loop ends once no run
 * is left.
 */
#include "cli/Station.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "cli/Batch.h"
#include "cli/CancelSignals.h"
#include "cli/LiveBlock.h"
#include "cli/StationTable.h"
#include "cli/TextEscape.h"
#include "comm/PortWatch.h"
#include "comm/SerialPortList.h"
#include "platform/SleepBlock.h"
#include "platform/TerminalWidth.h"
#include "runs/ChildHistory.h"
#include "runs/ChildLines.h"
#include "runs/ChildRuns.h"
#include "runs/IdentityText.h"
#include "runs/IsoTime.h"
#include "runs/PortIdentity.h"
#include "runs/RunClass.h"
#include "runs/RunHistory.h"
#include "runs/StationPorts.h"
#include "runs/Subprocess.h"

namespace zol::cli {

using runs::ClassifyRun;
using runs::RunClass;
using runs::StationPorts;

// Filters the options up to a "--", copies the rest untouched, lets ChildArgs fit the result to
// one port, and then adds the run's own history file. A child that kept --watch would itself
// become a station.
std::vector<std::string> StationChildArgs(const std::vector<std::string>& args, const std::string& self,
                                          const std::string& port, const std::string& historyPath) {
  std::vector<std::string> kept;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Index 0 is the program's name, so it is not taken for the separator.
    if (i > 0 && a == "--") break; // plain arguments from here on
    if (a == "--watch") continue;
    if (a == "--history") {
      ++i; // and its value
      continue;
    }
    if (a.starts_with("--history=")) continue;
    kept.push_back(a);
  }
  // The tail begins with the "--" itself. The min matters when --history is the last argument and
  // has no value: with three arguments i ends at 4, and begin() + 4 would lie past the end.
  kept.insert(kept.end(), args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())), args.end());
  std::vector<std::string> child = ChildArgs(kept, self, port);
  if (!historyPath.empty()) {
    // The option has to stand before a "--", or the child would read it as a plain argument;
    // without a "--" the find returns end() and the option is appended.
    const auto plain = std::find(child.begin() + 1, child.end(), "--");
    child.insert(plain, {"--history", historyPath});
  }
  return child;
}

namespace {

using Clock = std::chrono::steady_clock;

// What the station's one thread waits for.
struct Message {
  // The kind tells which of the two members below is filled; a Cancel message fills neither.
  enum class Kind { Child, Ports, Cancel } kind;
  runs::ChildMessage child;
  std::vector<TPresentPort> ports;
};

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
    // One column stays free so that a full line does not wrap: LiveBlock counts lines, and a
    // wrapped one would throw its cursor movement off. A width of 80 gives 79, and anything below
    // 20 counts as 20.
    if (terminal_) block_.Draw(TableLines(title_, counts, rows, std::max<std::size_t>(platform::TerminalWidth(), 20) - 1));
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
  // With JSON the display moves to err, which leaves out to the event objects alone. The settings
  // are kept by reference and must outlive the station.
  Station(const StationSettings& settings, std::ostream& out, std::ostream& err)
      : settings_(settings), out_(out), view_(settings.json ? err : out),
        self_(runs::Subprocess::SelfPath(settings.args.empty() ? std::string() : settings.args.front())),
        display_(view_, settings.terminal, Title(settings)),
        engine_([this](runs::ChildMessage m) { box_.Push({Message::Kind::Child, std::move(m), {}}); }) {
    if (settings_.historyFile) history_.emplace(*settings_.historyFile);
  }

  int Run() {
    TPortWatch watch({[this] { return runs::ListWatchedPorts(settings_.patterns); }, settings_.rescanInterval, true});
    const auto every = settings_.rescanInterval.count();
#ifdef _WIN32
    const char* const events = "device notifications and ";
#else
    const char* const events = "udev events and ";
#endif
    display_.Line(Title(settings_) + " (" + (watch.UsesDeviceEvents() ? events : "") + "a look every " +
                  (every % 1000 == 0 ? std::to_string(every / 1000) + " s" : std::to_string(every) + " ms") +
                  "). Ctrl-C ends.");
    // The thread does no more than post port lists, and ends when Next returns nothing.
    std::thread watcher([this, &watch] {
      while (auto ports = watch.Next()) box_.Push({Message::Kind::Ports, {}, std::move(*ports)});
    });
    // Whatever ends this function, the watcher stops first, then every run is wound up.
    struct StopWatcher {
      TPortWatch& watch;
      std::thread& thread;
      ~StopWatcher() {
        watch.Stop();
        if (thread.joinable()) thread.join();
      }
    } stopWatcher{watch, watcher};
    // Declared after the watcher's guard and therefore destroyed before it, while the mailbox its
    // callback posts to still exists.
    CancelSignals signals([this] { box_.Push({Message::Kind::Cancel, {}, {}}); });

    // Running out of runs does not end the station, since it waits for the next port. A cancel
    // with no run in progress ends it at once.
    while (!(cancelling_ && engine_.Running() == 0)) {
      Message m = box_.Pop();
      switch (m.kind) {
      case Message::Kind::Cancel:
        OnCancel();
        break;
      case Message::Kind::Ports:
        // Port lists still queued after a cancel are dropped, so that they cannot start new runs.
        if (!cancelling_) OnPorts(m.ports);
        break;
      case Message::Kind::Child:
        OnChild(std::move(m.child));
        break;
      }
    }
    display_.Table(counts_, Rows());
    display_.Close();
    view_ << '\n' << "Station ended. " << SummaryText(counts_) << '\n' << std::flush;
    return firstFailure_.value_or(0);
  }

private:
  static std::string Title(const StationSettings& s) {
    std::string what = s.readInfoOnly ? "Inventory" : "Station";
    if (s.patterns.empty()) return what + ": watching the logger ports";
    std::string joined;
    for (const auto& p : s.patterns) joined += (joined.empty() ? "" : ", ") + EscapeControls(p);
    return what + ": watching " + joined;
  }

  // A repeated cancel asks the engine again but prints the notice just once.
  void OnCancel() {
    if (!cancelling_) display_.Line("Cancel requested; waiting for every run to stop.");
    cancelling_ = true;
    engine_.CancelAll();
  }

  // A port that goes away loses its kept result row, but a run still going on it is not stopped
  // here; its end arrives through OnChild like any other.
  void OnPorts(const std::vector<TPresentPort>& present) {
    const StationPorts::Changes changes = ports_.Update(present);
    for (const auto& port : changes.removed) {
      lastRows_.erase(port);
      display_.Detail(EscapeControls(port) + "  unplugged");
    }
    for (const auto& port : changes.start) Start(port);
    Redraw();
  }

  void Start(const std::string& port) {
    // Read before the child starts and kept under the run's id, so the result and the history can
    // name the device even if it is unplugged during the run.
    const auto usb = runs::UsbIdentityOf(port);
    // The port's previous result gives way to the new run.
    lastRows_.erase(port);
    // The id the engine gives this run, so that its child writes the history file of that id.
    const long long id = engine_.NextId();
    const std::string historyPath = history_ ? history_->PathFor(id) : std::string();
    display_.Detail(EscapeControls(port) + "  run " + std::to_string(id) + " started" +
                    (usb ? "  USB " + EscapeControls(runs::UsbText(usb)) : std::string()));
    const long long started = engine_.Start(port, StationChildArgs(settings_.args, self_, port, historyPath));
    // The child's messages wait in the mailbox until this function returns, so the identity is in
    // place before OnChild handles the first of them.
    usb_[started] = usb;
  }

  void OnChild(runs::ChildMessage message) {
    const bool out = message.kind == runs::ChildMessage::Kind::Out;
    const std::string line = out ? message.line : std::string();
    const runs::ChildRuns::Update update = engine_.Take(std::move(message));
    if (update.kind == runs::ChildRuns::Update::Kind::None) return;
    // Refers to the engine's own state for the run, which lasts until Finish forgets it.
    const runs::ChildRunState& run = *engine_.Find(update.run);
    if (update.kind == runs::ChildRuns::Update::Kind::Ended) {
      Finish(run);
      return;
    }
    // Events that are plain text have no place in the JSON stream. The run id goes into a copy of
    // the object, so a reader can tell apart the interleaved events of parallel runs.
    if (settings_.json && update.event.kind != runs::RunEvent::Kind::Text) {
      nlohmann::json event = update.event.object;
      event["run"] = run.id;
      out_ << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
    }
    Redraw();
  }

  StationRow RowOf(const runs::ChildRunState& r) const {
    const runs::RunRecord& record = r.identity.Record();
    StationRow row;
    row.port = EscapeControls(r.port);
    row.run = r.id;
    row.logger = runs::LoggerText(record);
    row.unit = runs::UnitClassText(record);
    // Versions are added only behind a known unit: unit "A" with versions 1 and 2 reads "A 1 ->
    // 2", and without a unit both are left out.
    if (const std::string before = runs::VersionBeforeText(record); !row.unit.empty() && !before.empty())
      row.unit.append(" ").append(before);
    if (const std::string after = runs::VersionAfterText(record); !row.unit.empty() && !after.empty())
      row.unit.append(" -> ").append(after);
    const auto usb = usb_.find(r.id);
    row.usb = EscapeControls(runs::UsbText(usb != usb_.end() ? usb->second : std::nullopt));
    row.running = !r.ended;
    row.percent = r.percent;
    // The final result text wins; until there is one, the latest text of the run is shown.
    row.text = EscapeControls(r.resultText.value_or(r.lastText));
    row.exitStatus = r.exitStatus;
    row.readInfoOnly = settings_.readInfoOnly;
    row.duration = r.Elapsed(Clock::now());
    return row;
  }

  // Everything that needs the run's state, the row and the history line, is taken before Forget;
  // what follows uses the copies.
  void Finish(const runs::ChildRunState& r) {
    StationRow row = RowOf(r);
    switch (ClassifyRun(r.exitStatus, settings_.readInfoOnly)) {
    case RunClass::Succeeded:
      ++counts_.succeeded;
      break;
    case RunClass::Cancelled:
      ++counts_.cancelled;
      break;
    case RunClass::Failed:
      ++counts_.failed;
      // The first failure to end fixes the exit status. Values outside 1 to 255 become 1, because
      // a status such as 256 would reach a POSIX shell as 0 and look like success.
      if (!firstFailure_) firstFailure_ = r.exitStatus >= 1 && r.exitStatus <= 255 ? r.exitStatus : 1;
      break;
    }
    if (history_) {
      const auto usb = usb_.find(r.id);
      const nlohmann::json additions = {{"run", r.id},
                                        {"usb", runs::UsbJson(usb != usb_.end() ? usb->second : std::nullopt)}};
      // A history line that cannot be written is reported, and the station goes on.
      if (const auto error = history_->Append(r, additions)) display_.Line("zol-ke-update-cli: " + *error);
    }

    const std::string port = r.port;
    usb_.erase(r.id);
    engine_.Forget(r.id); // r is gone from here on
    display_.Line(ResultLine(row));
    // True asks for another run on this port, which a cancel suppresses. Otherwise the result row
    // is kept, provided the port is still there.
    if (ports_.RunEnded(port)) {
      if (!cancelling_) Start(port);
    } else if (ports_.IsPresent(port)) {
      lastRows_[port] = row; // shown until the logger is unplugged
    }
    Redraw();
  }

  // Builds the rows in the order of the port list. A run in progress takes precedence over a kept
  // result, and a port with neither gets no row.
  std::vector<StationRow> Rows() const {
    std::vector<StationRow> rows;
    for (const auto& port : ports_.Ports()) {
      const runs::ChildRunState* running = nullptr;
      for (long long id : engine_.Ids())
        if (const auto* s = engine_.Find(id); s != nullptr && s->port == port) running = s;
      if (running != nullptr) {
        rows.push_back(RowOf(*running));
      } else if (const auto last = lastRows_.find(port); last != lastRows_.end()) {
        StationRow row = last->second;
        row.running = false;
        rows.push_back(std::move(row));
      }
    }
    return rows;
  }

  void Redraw() {
    if (!settings_.terminal) return;
    // The running count is refreshed here from the engine, whereas the other counts grow in
    // Finish.
    counts_.running = static_cast<int>(engine_.Running());
    display_.Table(counts_, Rows());
  }

  const StationSettings& settings_;
  std::ostream& out_;
  std::ostream& view_;
  std::string self_;
  Display display_;
  std::optional<runs::ChildHistory> history_;
  runs::Mailbox<Message> box_;
  runs::ChildRuns engine_; // after the mailbox it posts to: wound up before it
  StationPorts ports_;
  std::map<long long, std::optional<TUsbIdentity>> usb_;  // of each run not yet finished
  std::map<std::string, StationRow> lastRows_; // the last result of each port still plugged in
  StationCounts counts_;
  std::optional<int> firstFailure_;
  bool cancelling_ = false;
};

} // namespace

int RunStation(const StationSettings& settings, std::ostream& out, std::ostream& err) {
  // The machine stays awake while the station watches (where the system offers it).
  const platform::SleepBlock awake;
  // Destroyed before awake, so the machine is kept from sleeping until the last run is wound up.
  Station station(settings, out, err);
  return station.Run();
}

} // namespace zol::cli
