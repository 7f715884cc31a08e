#include "cli/CliRun.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/Batch.h"
#include "cli/CancelSignals.h"
#include "cli/ConsoleView.h"
#include "cli/EventLoop.h"
#include "cli/EventStream.h"
#include "runs/Advice.h"
#include "runs/IsoTime.h"
#include "cli/LatencyAdvice.h"
#include "cli/ListPorts.h"
#include "runs/RunHistory.h"
#include "cli/Station.h"
#include "cli/TextEscape.h"
#include "comm/CommThread.h"
#include "comm/LineTrace.h"
#include "comm/Notifications.h"
#include "comm/PortDevices.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"
#include "platform/ConsoleMode.h"
#include "platform/Path.h"
#include "platform/SleepBlock.h"
#include "presenter/StartupOptions.h"
#include "ZolVersion.h"

namespace zol::cli {

using runs::AppendHistoryLine;
using runs::HistoryJson;
using runs::IsoLocalTimeNow;
using runs::PrepareHistoryFile;
using runs::RunRecorder;

namespace {

constexpr const char* cDescription =
#ifdef _WIN32
    "Updates the communication unit (WLAN or BLE module) of a ZOL data logger on a COM port, as the\n"
    "Update button of ZOL KE Firmware Update does, without confirmation questions (an update that\n"
    "clears the logger's measurements, mf:+, needs --yes). Report lines go to standard output; in a\n"
    "console the progress is shown as a bar. Ctrl-C, Ctrl-Break and closing the console window (also\n"
    "logging off or shutting down) cancel the run as the Cancel button does; output that can no longer\n"
    "be written (a reader that stopped) does not stop it.\n"
    "With --port given several times, every port gets its own update, all at the same time.";
#else
    "Updates the communication unit (WLAN or BLE module) of a ZOL data logger on a serial port, as the\n"
    "Update button of ZOL KE Firmware Update does, without confirmation questions (an update that\n"
    "clears the logger's measurements, mf:+, needs --yes). Report lines go to standard output; on a\n"
    "terminal the progress is shown as a bar. Ctrl-C, SIGTERM and SIGHUP cancel the run as the Cancel\n"
    "button does; output that can no longer be written (a reader that stopped) does not stop it.\n"
    "With --port given several times, every port gets its own update, all at the same time.";
#endif

constexpr const char* cFooter = "Options of the window, given as plain arguments:\n"
                                "  cc:-   (internal mode) choose the firmware without comparing the unit's class\n"
                                "  mf:+   the update clears the logger's measurements: refused unless --yes is given\n"
                                "         (mf:- the opposite; the first one counts)\n"
                                "  f:+    (internal mode) file functions: allows --header\n"
                                "\n";

constexpr const char* cFooterExitStatus =
    "\n"
    "Exit status:\n"
    "  0        the update was completed and confirmed, or (--skip-up-to-date) the unit already ran\n"
    "           the firmware it would get (error code 71, not programmed)\n"
    "  1        the run ended with a foreign exception (error code 0, \"Fatal Exception has occurred!\")\n"
    "  2        usage error (also mf:+ without --yes), or the header file cannot be read\n"
    "  10 11 20 30 40 41 45 47 70 100 101 102 103 104\n"
    "           the error code of the failed run: 10 port not ready, 11 port read/write error,\n"
    "           20 cancelled, 30 logger did not answer (after --max-repeats repeats), 40 no update\n"
    "           for this logger, 41 logger not ready, 45 update not successful, 47 no update for\n"
    "           this unit, 70 info read only, 100 unit time-out, 101 unit checksum error, 102 no\n"
    "           power-on frame, 103/104 unit refused a command\n"
    "A run that fails to talk to the logger is repeated after 1.5 s, without limit as in the window\n"
    "unless --max-repeats N is given: then the run that fails after N repeats ends with 30.\n"
    "Several ports: 0 when every port succeeded, else the exit status of the first failing port in\n"
    "the order given (1 when a run ended without one).\n"
    "\n"
    "--json writes one JSON object per line (schema \"zol-ke-update-events/1\"); --history appends one\n"
    "JSON line per run (schema \"zol-ke-update-history/1\"). See docs/events-schema.md.";

// A terminal that takes the escape sequences of the bar and the tables. On Windows a console, with
// its virtual-terminal processing switched on here; a console that refuses it gets plain lines, as
// a pipe or a file does.
bool IsTerminal(std::FILE* stream) { return platform::PrepareEscapes(stream) == platform::ConsoleOutput::Escapes; }

} // namespace

int ExitStatusFor(const RunOutcome& outcome) { return outcome.ExitStatus(); }

std::optional<int> ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::ostream& out,
                                   std::ostream& err, const std::string& helpNote) {
  CLI::App app(cDescription, args.empty() ? "zol-ke-update-cli" : args.front());
  const std::string footer = std::string(cFooter) + cInternalModeHelp + cFooterExitStatus;
  app.footer(helpNote.empty() ? footer : footer + "\n\n" + helpNote);
  app.set_version_flag("--version", std::string("zol-ke-update-cli ") + cZolVersion, "print the version and exit");
  app.add_flag("--list-ports", options.listPorts,
               "print the serial ports the window offers, one a line with the adapter's USB identity\n"
               "(vendor:product, manufacturer, product, serial number); with --json a JSON array");
  app.add_option("--port", options.ports,
#ifdef _WIN32
                 "COM port of the logger (e.g. COM3, or \\\\.\\COM12); give it several times to update\n"
                 "several loggers at once")
#else
                 "serial port of the logger (e.g. ttyUSB0 or /dev/ttyUSB0); give it several times to\n"
                 "update several loggers at once")
#endif
      ->allow_extra_args(false)
      ->type_name("PORT");
  app.add_flag("--json", options.json,
               "events as JSON lines on standard output; the report lines go to standard error");
  app.add_option("--history", options.historyFile,
#ifdef _WIN32
                 "append one JSON line describing the run to FILE")
#else
                 "append one JSON line describing the run to FILE (created with mode 0600)")
#endif
      ->type_name("FILE");
  app.add_flag("--read-info-only", options.readInfoOnly,
               "identify logger and unit and stop before programming (internal mode only)");
  app.add_option("--header", options.headerFile,
                 "check against the header text file FILE instead of the built-in firmware\n"
                 "(internal mode with f:+ only)")
      ->type_name("FILE");
  app.add_flag("--yes", options.yes,
               "answer the window's question with Yes: needed with mf:+, whose update clears all\n"
               "measurements of the logger");
  app.add_option("--max-repeats", options.maxRepeats,
                 "repeat a run whose logger does not answer at most N times (default: no limit), then\n"
                 "end with its error (exit status 30)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("N");
  app.add_flag("--watch", options.watch,
#ifdef _WIN32
               "station: update every logger plugged in until Ctrl-C, one run per port each time it\n"
               "appears, all at the same time; --port then takes patterns of port names (--port COM*,\n"
               "--port COM1?; * any characters, ? one, letter case ignored), default the port list's\n"
               "logger ports. Ends with a summary; exit status 0 when no run failed, else the first failed\n"
               "run's (cancelled runs do not count). With --read-info-only (internal mode): an inventory of\n"
               "the loggers plugged in, nothing programmed");
#else
               "station: update every logger plugged in until Ctrl-C, one run per port each time it\n"
               "appears, all at the same time; --port then takes glob patterns ('/dev/ttyUSB*'; one\n"
               "without a leading / is matched in the working folder, and each match is run by its\n"
               "absolute path), default the port list's logger ports. Ends with a summary; exit status 0\n"
               "when no run failed, else the first failed run's (cancelled runs do not count). With\n"
               "--read-info-only (internal mode): an inventory of the loggers plugged in, nothing\n"
               "programmed");
#endif
  app.add_flag("--skip-up-to-date", options.skipUpToDate,
               "leave a unit alone that already runs the firmware it would get (the same class and\n"
               "version): the run ends with error code 71 \"Unit already runs ...: not programmed.\"\n"
               "and exit status 0");
  app.add_flag("--reprogram", options.reprogram,
               "station (--watch): program units that already run the firmware they would get as well\n"
               "(without it every run of the station is given --skip-up-to-date)");
  app.add_option("--trace", options.traceFile,
                 "write every byte on the line both ways, with its time, and the port's opens, closes\n"
                 "and baud into FILE, a new file (an existing one is never overwritten), in umockdev's\n"
                 "script format; zol-sim --replay FILE plays the logger's side of it again")
      ->type_name("FILE");
  app.add_option("--traces", options.tracesDir,
                 "station (--watch) and several ports: trace every run into a new file in DIR (as\n"
                 "--trace does), keep the traces of runs that did not succeed and remove the others;\n"
                 "the folder is kept below 100 MiB by removing its oldest traces")
      ->type_name("DIR");
  app.add_flag("--keep-traces", options.keepTraces, "with --traces: keep the traces of successful runs too");
  app.add_option("options", options.positional, "cc:-, mf:+, mf:-, f:+ (see below)");

  std::vector<std::string> rest;
  if (args.size() > 1) rest.assign(args.rbegin(), args.rend() - 1); // CLI11 takes them reversed
  try {
    app.parse(rest);
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    return cExitSuccess;
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return cExitSuccess;
  } catch (const CLI::ParseError& e) {
    err << app.get_name() << ": " << e.what() << "\nRun with --help for more information.\n";
    return cExitUsage;
  }
  if (options.ports.empty() && !options.watch && !options.listPorts) {
    err << app.get_name() << ": --port is required\nRun with --help for more information.\n";
    return cExitUsage;
  }
  if (!options.ports.empty()) options.port = options.ports.front();
  return std::nullopt;
}

namespace {

std::string app_name(const std::vector<std::string>& args) { return args.empty() ? "zol-ke-update-cli" : args.front(); }

// The trace of this run in a new file, named by its absolute path (the DFU tool runs in a folder of
// its own and appends to the same file). Null with the reason on err when it cannot be created.
std::shared_ptr<LineTrace> OpenLineTrace(const std::string& file, std::ostream& err) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(platform::PathFromUtf8(file), ec);
  const std::string path = ec ? file : platform::Utf8FromPath(absolute);
  Result<std::unique_ptr<ITraceSink>> created = CreateTraceFile(path);
  if (!created) {
    err << "zol-ke-update-cli: " << EscapeControls(created.Reason()) << '\n';
    return nullptr;
  }
  return std::make_shared<LineTrace>(std::move(*created), path);
}

// One update (or info read) on one port; the options are checked and applied.
int RunSingle(const CliOptions& options, const CliSeams& seams, std::ostream& out, std::ostream& err,
              std::shared_ptr<LineTrace> trace) {
  gCommThreadClass = &MakeKECommThread;

  WorkerEnv env = WorkerEnv::Default();
  if (seams.clock != nullptr) env.clock = seams.clock;
  env.skipUpToDate = options.skipUpToDate;
  env.trace = trace;

  // With --json the events own standard output and the report lines move to standard error.
  std::ostream& report = options.json ? err : out;
  EventLoop loop;
  ConsoleView::Settings settings;
  settings.port = options.port;
  settings.readInfoOnly = options.readInfoOnly;
  settings.terminal = !options.json && &out == &std::cout && IsTerminal(stdout);
  settings.beep = IsTerminal(stderr) ? &err : nullptr;
  settings.notes = &err;
  ConsoleView view(report, loop, std::move(settings));

  // The worker's waits reach the loop in order with its notifications.
  env.onWait = [&loop](WaitKind what, std::chrono::milliseconds length) { loop.PostWait(what, length); };
  // Why the port was refused, for the line after the run that names the holder or the reason.
  std::mutex refusalMutex;
  std::optional<PortRefusal> refusal;
  env.onPortRefused = [&refusalMutex, &refusal](const PortRefusal& r) {
    std::lock_guard lock(refusalMutex);
    refusal = r;
  };

  EventWriter events(out);
  const std::string command = options.readInfoOnly ? "read-info-only" : options.headerFile ? "header-check" : "update";
  RunRecorder recorder(options.port, IsoLocalTimeNow());
  int attempt = 0;
  // How far the run got with the unit; it never goes back, also over repeats (a later attempt
  // cannot undo what an earlier one wrote).
  runs::RunStage stage = runs::RunStage::BeforeUnit;
  const auto reach = [&stage](runs::RunStage reached) {
    if (static_cast<int>(reached) > static_cast<int>(stage)) stage = reached;
  };
  const auto onWait = [&](WaitKind what, std::chrono::milliseconds length) {
    if (what == WaitKind::Restart) reach(runs::RunStage::ReadBack);
    if (options.json) events.Write(WaitEvent(options.port, what, length, IsoLocalTimeNow()));
    view.ShowWait(WaitText(what), length);
  };
  WorkerLauncher startWorker = MakeWorkerLauncher(loop, env);
  Presenter presenter(view, [&](std::int32_t cmd, const std::string& port) {
    // Runs right after the presenter reported the start.
    view.EndWait();
    recorder.OnWorkerStart();
    ++attempt;
    if (options.json) events.Write(StartEvent({port, command, cmd, attempt, StartText(port)}, IsoLocalTimeNow()));
    startWorker(cmd, port);
  });
  if (options.maxRepeats) presenter.SetRepeatLimit(*options.maxRepeats);

  int cancelRequests = 0;
  CancelSignals signals([&loop] { loop.RequestCancel(); });

  // The machine stays awake until the run has ended (where the system offers it).
  const platform::SleepBlock awake;
#ifdef _WIN32
  // Linux shortens an FTDI adapter's latency timer itself while the port is open; on Windows only an
  // administrator can, so the run says how and what it would save.
  {
    const auto devices = ListPortDevices();
    const PortDevice* device = FindPortDevice(devices, options.port);
    if (const auto advice = LatencyTimerAdvice(options.port, device ? device->latencyTimerMs : std::nullopt))
      err << *advice << '\n' << std::flush;
  }
#endif
  if (!presenter.StartUpdate(options.headerFile)) {
    err << "The header file cannot be used; nothing was started.\n";
    return cExitUsage;
  }
  loop.Run({
      [&](std::int32_t code, std::int32_t value) {
        if (code != cNT_TEXT) view.EndWait(); // the worker is past its wait
        if (code == cNT_UPDATE) reach(runs::RunStage::Transfer);
        // Read into its typed event once: for the run's own record and, with --json, for the stream.
        const std::optional<WorkerEvent> fact = recorder.OnNotification(code, value, giFirmwareIndex.load());
        const std::optional<std::string> text = presenter.OnNotification(code, value);
        // The final notifications (and a repeat beyond the limit) end the run: its result event
        // comes after the loop.
        if (presenter.LastOutcome()) return;
        if (code == cNT_REPEAT) {
          if (options.json) events.Write(RepeatEvent(options.port, value, text, attempt, IsoLocalTimeNow(), fact));
          view.AddNote(runs::RepeatHint(attempt));
          if (presenter.RepeatPending()) onWait(WaitKind::Repeat, std::chrono::milliseconds(cRepeatDelayMs));
          return;
        }
        if (options.json) events.Write(NotificationEvent(options.port, code, value, text, IsoLocalTimeNow(), fact));
      },
      [&presenter, &err, &cancelRequests] {
        if (cancelRequests++ == 0) err << "Cancel requested; waiting for the run to stop.\n" << std::flush;
        presenter.Cancel();
      },
      [&presenter] { return presenter.LastOutcome().has_value(); },
      onWait,
  });
  // The final notification is the worker's last act; let its thread end before leaving.
  TCommThread::WaitForAllWorkers();
  const RunOutcome outcome = *presenter.LastOutcome();
  const std::string& finalText = outcome.text;
  const int status = ExitStatusFor(outcome);
  // A port held by another program: name the holder here (the report keeps the window's text).
  std::string holder;
  std::string openFailure;
  {
    std::lock_guard lock(refusalMutex);
    if (refusal) (refusal->kind == PortRefusal::Kind::Held ? holder : openFailure) = refusal->reason;
  }
  // The holder's name is the other program's own (any process may choose its name): escaped like
  // every text shown. A refusal that names no holder ("no lock file can be created") reads as the
  // reason of the port.
  if (status == cEX_PORT && holder.starts_with("in use"))
    err << "zol-ke-update-cli: the port is " << EscapeControls(holder) << '\n';
  else if (status == cEX_PORT && !(holder.empty() && openFailure.empty()))
    err << "zol-ke-update-cli: serial port \"" << EscapeControls(options.port)
        << "\": " << EscapeControls(holder.empty() ? openFailure : holder) << '\n';
  // What happened, the unit's state and what to do, beside the window's final text.
  const int resultCode = outcome.code == cNT_DONE ? 0 : outcome.value == 0 ? runs::cForeignFailureCode : outcome.value;
  if (resultCode == cEX_UP_TO_DATE) stage = runs::RunStage::BeforeUnit; // nothing was sent to it
  const std::string advice = runs::AdviceFor(resultCode, stage, !holder.empty() ? holder : openFailure);
  err << "What now: " << EscapeControls(advice) << '\n' << std::flush;
  if (trace) {
    trace->Event("result " + std::to_string(resultCode) + " exit " + std::to_string(status) + ": " + finalText);
    trace->Close();
    if (!trace->Complete())
      err << "zol-ke-update-cli: the trace " << EscapeControls(trace->Path())
          << " is incomplete: it could not be written\n";
    recorder.SetTrace(trace->Path());
  }
  if (options.json) {
    nlohmann::json result =
        ResultEvent(options.port, outcome.code, outcome.value, finalText, status, stage, advice, IsoLocalTimeNow());
    if (trace) result["trace"] = trace->Path();
    events.Write(result);
  }
  if (options.historyFile) {
    recorder.Finish(outcome.code == cNT_DONE ? 0 : outcome.value, finalText, status, IsoLocalTimeNow(), advice);
    const std::string line =
        HistoryJson(recorder.Record()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (const Status appended = AppendHistoryLine(*options.historyFile, line); !appended)
      err << "zol-ke-update-cli: " << appended.Reason() << '\n';
  }
  return status;
}

} // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const CliSeams& seams) {
  CliOptions options;
  if (const auto status = ParseCliOptions(args, options, out, err, seams.helpNote)) return *status;
  if (options.listPorts) {
    const auto ports = CollectPorts();
    if (options.json) WritePortsJson(ports, out);
    else WritePortLines(ports, out);
    if (ports.empty())
      err << "No port of the logger's USB serial adapter found; give another port by name with --port.\n";
    return cExitSuccess;
  }

  std::vector<std::string> windowArgs{args.empty() ? std::string() : args.front()};
  windowArgs.insert(windowArgs.end(), options.positional.begin(), options.positional.end());
  const bool intern = IsIntern();
  ApplyStartupOptions(EvaluateStartupOptions(intern, windowArgs));

  if (gbClearsMeasurements && !options.yes) {
    // The window asks before such an update; here the question has to be answered up front.
    err << "mf:+: this update clears all measurements of the logger; give --yes to run it.\n";
    return cExitUsage;
  }

  if (options.readInfoOnly && !ReadInfoOnlyOffered(intern)) {
    err << "--read-info-only is available in internal mode only.\n";
    return cExitUsage;
  }
  if (options.headerFile && !FileFunctionsOffered()) {
    err << "--header is available in internal mode with the option f:+ only.\n";
    return cExitUsage;
  }
  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    if (std::find(options.ports.begin(), options.ports.begin() + static_cast<std::ptrdiff_t>(i), options.ports[i]) !=
        options.ports.begin() + static_cast<std::ptrdiff_t>(i)) {
      // Two runs on one port would talk over each other.
      err << "The port \"" << EscapeControls(options.ports[i]) << "\" is given more than once.\n";
      return cExitUsage;
    }
  }
  if (options.historyFile) {
    if (const Status prepared = PrepareHistoryFile(*options.historyFile); !prepared) {
      err << "zol-ke-update-cli: " << prepared.Reason() << '\n';
      return cExitUsage;
    }
  }

  std::shared_ptr<LineTrace> trace;
  if (options.traceFile) {
    if (options.watch || options.ports.size() > 1) {
      err << app_name(args) << ": --trace names the trace of one run: give one --port and no --watch\n";
      return cExitUsage;
    }
    trace = OpenLineTrace(*options.traceFile, err);
    if (!trace) return cExitUsage;
    trace->Event("run of zol-ke-update-cli " + std::string(cZolVersion) + " on " + options.port);
  }

  if (options.keepTraces && !options.tracesDir) {
    err << app_name(args) << ": --keep-traces needs --traces DIR\n";
    return cExitUsage;
  }
  if (options.tracesDir && !options.watch && options.ports.size() < 2) {
    err << app_name(args) << ": --traces is for a station (--watch) or several ports; one run takes --trace FILE\n";
    return cExitUsage;
  }

  if (options.watch) {
    StationSettings station;
    station.args = args;
    station.patterns = options.ports;
    station.historyFile = options.historyFile;
    station.json = options.json;
    station.readInfoOnly = options.readInfoOnly;
    station.reprogram = options.reprogram;
    station.tracesDir = options.tracesDir;
    station.keepTraces = options.keepTraces;
    std::ostream& display = options.json ? err : out;
    station.terminal = (&display == &std::cout && IsTerminal(stdout)) || (&display == &std::cerr && IsTerminal(stderr));
    station.rescanInterval = seams.stationRescan;
    return RunStation(station, out, err);
  }
  if (options.ports.size() > 1) {
    BatchSettings batch;
    batch.args = args;
    batch.ports = options.ports;
    batch.json = options.json;
    batch.tracesDir = options.tracesDir;
    batch.historyFile = options.historyFile;
    batch.keepTraces = options.keepTraces;
    std::ostream& display = options.json ? err : out;
    batch.terminal = (&display == &std::cout && IsTerminal(stdout)) || (&display == &std::cerr && IsTerminal(stderr));
    return RunBatch(batch, out, err);
  }
  return RunSingle(options, seams, out, err, std::move(trace));
}

} // namespace zol::cli
