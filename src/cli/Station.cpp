#include "cli/Station.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "cli/Batch.h"
#include "cli/CancelSignals.h"
#include "cli/ChildLines.h"
#include "cli/IsoTime.h"
#include "cli/RunHistory.h"
#include "cli/StationPorts.h"
#include "cli/StationTable.h"
#include "cli/Subprocess.h"
#include "cli/TextEscape.h"
#include "comm/PortDevices.h"
#include "comm/PortWatch.h"
#include "comm/SerialPortList.h"
#include "firmware/Names.h"
#include "platform/Path.h"
#include "platform/SleepBlock.h"
#include "platform/TempFolder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zol::cli {

std::vector<std::string> StationChildArgs(const std::vector<std::string>& args, const std::string& self,
                                          const std::string& port, const std::string& historyPath) {
  std::vector<std::string> kept;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i > 0 && a == "--") break; // plain arguments from here on
    if (a == "--watch") continue;
    if (a == "--history") {
      ++i; // and its value
      continue;
    }
    if (a.starts_with("--history=")) continue;
    kept.push_back(a);
  }
  kept.insert(kept.end(), args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())), args.end());
  std::vector<std::string> child = ChildArgs(kept, self, port);
  if (!historyPath.empty()) {
    const auto plain = std::find(child.begin() + 1, child.end(), "--");
    child.insert(plain, {"--history", historyPath});
  }
  return child;
}

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Message {
  enum class Kind { Out, Err, ErrEnd, Exited, Ports, Cancel } kind;
  long long run = 0;
  std::string line;
  int status = 0;
  std::vector<TPresentPort> ports;
};

// One run on one port: the child and its two reader threads. The run is over once the child has
// exited and its standard error has ended; then it is finished and forgotten.
struct ChildRun {
  long long id = 0;
  std::string port;
  std::optional<TUsbIdentity> usb;
  std::unique_ptr<Subprocess> process;
  std::thread outReader;
  std::thread errReader;
  Clock::time_point started;
  std::string startTime; // ISO 8601
  std::string historyPath;
  RunRecorder recorder{"", ""};
  bool eventsSeen = false; // its cancel handler is in place once its first event arrived
  bool interrupted = false;
  bool exited = false;
  bool errEnded = false;
  int status = 1;
  int percent = 0;
  std::string lastText;
  std::optional<std::string> resultText;
  std::deque<std::string> errTail; // last lines of standard error, for a run that ends without a result

  ChildRun() = default;
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;
  ~ChildRun() {
    // Only when the station ends abnormally is a run still going here: ask it to stop and wait.
    if (outReader.joinable() && process && !exited) process->Interrupt();
    if (outReader.joinable()) outReader.join();
    if (errReader.joinable()) errReader.join();
  }
};

// A folder of our own for the runs' history lines before they get the station's additions.
platform::TempFolder HistoryFolder() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
  try {
    return platform::TempFolder(base, "zol-station-");
  } catch (const platform::TempFolderError&) {
    throw std::runtime_error("cannot create a folder under " + platform::Utf8FromPath(base));
  }
}

std::size_t TerminalWidth() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
  winsize size{};
  for (int fd : {STDOUT_FILENO, STDERR_FILENO})
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 120;
}

std::string LocalClock() {
  const std::string iso = IsoLocalTimeNow(); // "2026-12-15T18:07:41.123+01:00"
  return iso.size() >= 19 ? iso.substr(11, 8) : iso;
}

std::string IdentityText(const std::optional<std::uint16_t>& cls, const std::optional<std::uint16_t>& version) {
  if (!cls) return {};
  std::string text = std::to_string(*cls) + " " + ClassCodeToName(*cls, 0xFFFF);
  if (version) text += " " + VersionText(*version);
  return text;
}

std::string UsbText(const std::optional<TUsbIdentity>& usb) {
  if (!usb) return {};
  std::string text = usb->vendorId + ":" + usb->productId;
  if (!usb->serial.empty()) text += " " + usb->serial;
  return text;
}

nlohmann::json UsbJson(const std::optional<TUsbIdentity>& usb) {
  if (!usb) return nullptr;
  const auto textOrNull = [](const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); };
  return {{"vendor_id", textOrNull(usb->vendorId)},   {"product_id", textOrNull(usb->productId)},
          {"serial", textOrNull(usb->serial)},        {"manufacturer", textOrNull(usb->manufacturer)},
          {"product", textOrNull(usb->product)}};
}

// The USB device behind a port path (POSIX: a link is followed to its device node first; Windows:
// the device of the COM port).
std::optional<TUsbIdentity> UsbIdentityOf(const std::string& port) {
#ifdef _WIN32
  const auto devices = ListPortDevices();
  const TPortDevice* device = FindPortDevice(devices, port);
  return device != nullptr ? device->usb : std::nullopt;
#else
  std::error_code ec;
  const fs::path node = fs::canonical(port, ec);
  if (ec) return std::nullopt;
  return ReadUsbIdentity("/sys", node.string());
#endif
}

// The current ports by the station's rule.
std::vector<std::string> ListWatched(const std::vector<std::string>& patterns) {
  std::vector<std::string> ports;
  if (patterns.empty()) {
    GetSerialPorts(ports);
    return ports;
  }
  for (const auto& pattern : patterns)
    for (auto& p : ListPatternPorts(pattern))
      if (std::find(ports.begin(), ports.end(), p) == ports.end()) ports.push_back(std::move(p));
  return ports;
}

// Where the station's lines go: plain lines with the time, or on a terminal the live table below
// the lines that stay.
class Display {
public:
  Display(std::ostream& out, bool terminal, std::string title)
      : out_(out), terminal_(terminal), title_(std::move(title)) {}

  // A line that stays (a run's result, a notice).
  void Line(const std::string& text) {
    if (!terminal_) {
      out_ << LocalClock() << "  " << text << '\n' << std::flush;
      return;
    }
    Erase();
    out_ << '\r' << LocalClock() << "  " << text << "\x1b[K\n";
    Draw();
  }
  // A line of plain output only (a run's start, a port that went away): the table shows these.
  void Detail(const std::string& text) {
    if (!terminal_) out_ << LocalClock() << "  " << text << '\n' << std::flush;
  }
  void Table(const StationCounts& counts, std::vector<StationRow> rows) {
    if (!terminal_) return;
    counts_ = counts;
    rows_ = std::move(rows);
    Erase();
    Draw();
  }
  // Leaves the table on the screen as it is last drawn.
  void Close() {
    if (terminal_) drawn_ = 0;
  }

private:
  void Erase() {
    if (drawn_ > 0) out_ << "\x1b[" << drawn_ << 'A' << '\r';
    drawn_ = 0;
  }
  void Draw() {
    const auto lines = TableLines(title_, counts_, rows_, std::max<std::size_t>(TerminalWidth(), 20) - 1);
    for (const auto& line : lines) out_ << '\r' << line << "\x1b[K\n";
    out_ << "\x1b[J" << std::flush; // rows of ports that went away
    drawn_ = lines.size();
  }

  std::ostream& out_;
  bool terminal_;
  std::string title_;
  StationCounts counts_;
  std::vector<StationRow> rows_;
  std::size_t drawn_ = 0;
};

class Station {
public:
  Station(const StationSettings& settings, std::ostream& out, std::ostream& err)
      : settings_(settings), out_(out), view_(settings.json ? err : out),
        self_(Subprocess::SelfPath(settings.args.empty() ? std::string() : settings.args.front())),
        display_(view_, settings.terminal, Title(settings)) {
    if (settings_.historyFile) folder_.emplace(HistoryFolder());
  }

  int Run() {
    TPortWatch watch({[this] { return ListWatched(settings_.patterns); }, settings_.rescanInterval, true});
    const auto every = settings_.rescanInterval.count();
#ifdef _WIN32
    const char* const events = "device notifications and ";
#else
    const char* const events = "udev events and ";
#endif
    display_.Line(Title(settings_) + " (" + (watch.UsesDeviceEvents() ? events : "") + "a look every " +
                  (every % 1000 == 0 ? std::to_string(every / 1000) + " s" : std::to_string(every) + " ms") +
                  "). Ctrl-C ends.");
    std::thread watcher([this, &watch] {
      while (auto ports = watch.Next()) box_.Push({Message::Kind::Ports, 0, {}, 0, std::move(*ports)});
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
    CancelSignals signals([this] { box_.Push({Message::Kind::Cancel, 0, {}, 0, {}}); });

    while (!(cancelling_ && runs_.empty())) {
      Message m = box_.Pop();
      switch (m.kind) {
      case Message::Kind::Cancel:
        OnCancel();
        break;
      case Message::Kind::Ports:
        if (!cancelling_) OnPorts(m.ports);
        break;
      default:
        OnRunMessage(m);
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

  void OnCancel() {
    if (!cancelling_) display_.Line("Cancel requested; waiting for every run to stop.");
    cancelling_ = true;
    for (auto& [id, run] : runs_) Interrupt(*run);
  }

  // A run that already reported its result has nothing left to cancel; one whose cancel handler is
  // not yet in place is asked as soon as its first event shows it is.
  static void Interrupt(ChildRun& run) {
    if (!run.exited && run.eventsSeen && !run.interrupted && !run.resultText) {
      run.interrupted = true;
      run.process->Interrupt();
    }
  }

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
    auto run = std::make_unique<ChildRun>();
    ChildRun& r = *run;
    r.id = nextRun_++;
    r.port = port;
    r.usb = UsbIdentityOf(port);
    r.started = Clock::now();
    r.startTime = IsoLocalTimeNow();
    r.recorder = RunRecorder(port, r.startTime);
    if (folder_) r.historyPath = platform::Utf8FromPath(folder_->Path() / ("run-" + std::to_string(r.id) + ".jsonl"));
    lastRows_.erase(port);
    runs_.emplace(r.id, std::move(run));
    display_.Detail(EscapeControls(port) + "  run " + std::to_string(r.id) + " started" +
                    (r.usb ? "  USB " + EscapeControls(UsbText(r.usb)) : std::string()));
    try {
      r.process = std::make_unique<Subprocess>(StationChildArgs(settings_.args, self_, port, r.historyPath));
    } catch (const std::exception& e) {
      r.exited = r.errEnded = true;
      r.status = 1;
      r.resultText = e.what();
      Finish(r);
      return;
    }
    Subprocess& p = *r.process;
    const long long id = r.id;
    r.outReader = std::thread([this, &p, id] {
      ReadChildLines(p, Subprocess::Stream::Out, [&](std::string line) {
        box_.Push({Message::Kind::Out, id, std::move(line), 0, {}});
      });
      box_.Push({Message::Kind::Exited, id, {}, p.Wait(), {}});
    });
    r.errReader = std::thread([this, &p, id] {
      ReadChildLines(p, Subprocess::Stream::Err, [&](std::string line) {
        box_.Push({Message::Kind::Err, id, std::move(line), 0, {}});
      });
      box_.Push({Message::Kind::ErrEnd, id, {}, 0, {}});
    });
  }

  void OnRunMessage(const Message& m) {
    const auto it = runs_.find(m.run);
    if (it == runs_.end()) return;
    ChildRun& r = *it->second;
    switch (m.kind) {
    case Message::Kind::Out:
      OnEvent(r, m.line);
      break;
    case Message::Kind::Err:
      r.errTail.push_back(m.line);
      if (r.errTail.size() > 5) r.errTail.pop_front();
      break;
    case Message::Kind::ErrEnd:
      r.errEnded = true;
      break;
    case Message::Kind::Exited:
      r.exited = true;
      r.status = m.status;
      break;
    default:
      break;
    }
    if (r.exited && r.errEnded) Finish(r);
  }

  void OnEvent(ChildRun& r, const std::string& line) {
    auto event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object()) {
      r.lastText = line; // not an event: show it as it is
      Redraw();
      return;
    }
    if (settings_.json) {
      event["run"] = r.id;
      out_ << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
    }
    r.eventsSeen = true;
    if (cancelling_) Interrupt(r);
    const std::string kind = event.value("event", "");
    const auto text = event.find("text");
    const std::string t = text != event.end() && text->is_string() ? text->get<std::string>() : std::string();
    const auto code = event.find("code");
    const auto value = event.find("value");
    if (kind == "start") {
      r.percent = 0;
      r.recorder.OnWorkerStart();
    } else if (kind != "result" && code != event.end() && code->is_number_integer() && value != event.end() &&
               value->is_number_integer()) {
      r.recorder.OnNotification(code->get<std::int32_t>(), value->get<std::int32_t>(), -1);
    }
    if (kind == "progress") r.percent = event.value("percent", r.percent);
    if (kind == "result") r.resultText = t;
    else if (kind != "progress" && !t.empty()) r.lastText = t;
    Redraw();
  }

  StationRow RowOf(const ChildRun& r) const {
    const RunRecord& record = r.recorder.Record();
    StationRow row;
    row.port = EscapeControls(r.port);
    row.run = r.id;
    row.logger = IdentityText(record.loggerClass, record.loggerVersion);
    if (record.unitClass) {
      row.unit = std::to_string(*record.unitClass) + " " + ClassCodeToName(*record.unitClass, 0xFFFF);
      if (record.firmwareVersionBefore) row.unit += " " + VersionText(*record.firmwareVersionBefore);
      if (record.versionReadBack) row.unit += " -> " + VersionText(*record.versionReadBack);
    }
    row.usb = EscapeControls(UsbText(r.usb));
    row.running = !(r.exited && r.errEnded);
    row.percent = r.percent;
    row.text = EscapeControls(r.resultText.value_or(r.lastText));
    row.exitStatus = r.status;
    row.readInfoOnly = settings_.readInfoOnly;
    row.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - r.started);
    return row;
  }

  void Finish(ChildRun& r) {
    if (r.outReader.joinable()) r.outReader.join();
    if (r.errReader.joinable()) r.errReader.join();
    if (!r.resultText) {
      r.resultText = "ended without a result (exit status " + std::to_string(r.status) + ")";
      if (!r.errTail.empty()) *r.resultText += ": " + r.errTail.back();
    }
    StationRow row = RowOf(r);
    switch (ClassifyRun(r.status, settings_.readInfoOnly)) {
    case RunClass::Succeeded:
      ++counts_.succeeded;
      break;
    case RunClass::Cancelled:
      ++counts_.cancelled;
      break;
    case RunClass::Failed:
      ++counts_.failed;
      if (!firstFailure_) firstFailure_ = r.status >= 1 && r.status <= 255 ? r.status : 1;
      break;
    }
    WriteHistory(r);

    const std::string port = r.port;
    runs_.erase(r.id); // the child is reaped; its pipes close here
    display_.Line(ResultLine(row));
    if (ports_.RunEnded(port)) {
      if (!cancelling_) Start(port);
    } else if (ports_.IsPresent(port)) {
      lastRows_[port] = row; // shown until the logger is unplugged
    }
    Redraw();
  }

  // The run's own history line (the child wrote it to its private file) with the run id and the USB
  // identity added; a run that ended without one gets what the station knows of it.
  void WriteHistory(const ChildRun& r) {
    if (!settings_.historyFile) return;
    nlohmann::json record;
    {
      std::ifstream in(platform::PathFromUtf8(r.historyPath));
      for (std::string line; std::getline(in, line);) {
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_object()) record = std::move(parsed);
      }
    }
    std::error_code ec;
    fs::remove(platform::PathFromUtf8(r.historyPath), ec);
    if (!record.is_object()) {
      RunRecorder recorder = r.recorder;
      recorder.Finish(-1, *r.resultText, r.status, IsoLocalTimeNow());
      record = HistoryJson(recorder.Record());
      record["result_code"] = nullptr; // no result came
    }
    record["run"] = r.id;
    record["usb"] = UsbJson(r.usb);
    const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (const auto error = AppendHistoryLine(*settings_.historyFile, line))
      display_.Line("zol-ke-update-cli: " + *error);
  }

  std::vector<StationRow> Rows() const {
    std::vector<StationRow> rows;
    for (const auto& port : ports_.Ports()) {
      const auto running = std::find_if(runs_.begin(), runs_.end(), [&](const auto& e) { return e.second->port == port; });
      if (running != runs_.end()) {
        rows.push_back(RowOf(*running->second));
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
    counts_.running = static_cast<int>(runs_.size());
    display_.Table(counts_, Rows());
  }

  const StationSettings& settings_;
  std::ostream& out_;
  std::ostream& view_;
  std::string self_;
  Display display_;
  std::optional<platform::TempFolder> folder_;
  Mailbox<Message> box_;
  StationPorts ports_;
  std::map<long long, std::unique_ptr<ChildRun>> runs_;
  std::map<std::string, StationRow> lastRows_; // the last result of each port still plugged in
  StationCounts counts_;
  std::optional<int> firstFailure_;
  long long nextRun_ = 1;
  bool cancelling_ = false;
};

} // namespace

int RunStation(const StationSettings& settings, std::ostream& out, std::ostream& err) {
  // The machine stays awake while the station watches (where the system offers it).
  const platform::SleepBlock awake;
  Station station(settings, out, err);
  return station.Run();
}

} // namespace zol::cli
