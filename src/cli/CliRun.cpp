#include "cli/CliRun.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/Batch.h"
#include "cli/ListPorts.h"
#include "cli/SingleRun.h"
#include "runs/RunHistory.h"
#include "runs/Subprocess.h"
#include "cli/Station.h"
#include "cli/TextEscape.h"
#include "comm/LineTrace.h"
#include "comm/SharedOptions.h"
#include "platform/ConsoleMode.h"
#include "platform/Path.h"
#include "options/SharedCommandLine.h"
#include "options/StartupOptions.h"
#include "options/UpdateQuestion.h"
#include "ZolVersion.h"

namespace zol::cli {

using runs::PrepareHistoryFile;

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

constexpr const char* cFooterExitStatus =
    "\n"
    "Exit status:\n"
    "  0        the update was completed and confirmed, or (--skip-up-to-date) the unit already ran\n"
    "           the firmware it would get (error code 71) or a newer version of it (error code 72),\n"
    "           and was not programmed\n"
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
  // The options the bench window takes as well are declared once, in options/SharedCommandLine.
  using zol::options::Program;
  const std::string footer = zol::options::WindowOptionsHelp(Program::Updater) + cFooterExitStatus;
  app.footer(helpNote.empty() ? footer : footer + "\n\n" + helpNote);
  zol::options::AddVersionFlag(app, Program::Updater);
  app.add_flag("--list-ports", options.listPorts,
               "print the serial ports the window offers, one a line with the adapter's USB identity\n"
               "(vendor:product, manufacturer, product, serial number); with --json a JSON array");
  zol::options::AddPortOption(app, options.ports, Program::Updater);
  app.add_flag("--json", options.json,
               "events as JSON lines on standard output; the report lines go to standard error");
  zol::options::AddHistoryOption(app, options.historyFile, Program::Updater);
  app.add_flag("--read-info-only", options.readInfoOnly,
               "identify logger and unit and stop before programming (internal mode only)");
  app.add_option("--header", options.headerFile,
                 "check against the header text file FILE instead of the built-in firmware\n"
                 "(internal mode with f:+ only)")
      ->type_name("FILE");
  zol::options::AddYesFlag(app, options.yes, Program::Updater);
  zol::options::AddMaxRepeatsOption(app, options.maxRepeats, Program::Updater);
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
               "leave a unit alone that already runs the firmware it would get (the same class, version,\n"
               "print and platform): the run ends with error code 71 \"Unit already runs ...: not\n"
               "programmed.\"; and one that runs a newer version of it (the same class, print and\n"
               "platform, a higher version): error code 72 \"Unit runs ..., newer than ... here: not\n"
               "programmed.\"; both with exit status 0");
  zol::options::AddReprogramFlag(app, options.reprogram, Program::Updater);
  app.add_option("--trace", options.traceFile,
                 "write every byte on the line both ways, with its time, and the port's opens, closes\n"
                 "and baud into FILE, a new file (an existing one is never overwritten), in umockdev's\n"
                 "script format; zol-sim --replay FILE plays the logger's side of it again")
      ->type_name("FILE");
  zol::options::AddTracesOption(app, options.tracesDir, Program::Updater);
  zol::options::AddKeepTracesFlag(app, options.keepTraces, Program::Updater);
  app.add_option("--optional-trace", options.optionalTrace,
                 "as --trace, but the run never depends on it: a trace that cannot be created or\n"
                 "written is left out (the result and the history say why), and the trace of a run\n"
                 "that succeeded is removed unless --keep-traces (what a station's runs are given)")
      ->type_name("FILE");
  app.add_option("--history-fields", options.historyFields,
                 "with --history: add the fields of the JSON object J to the run's line; a field the\n"
                 "run writes itself is never replaced (a station's run id and the port's USB identity)")
      ->type_name("J");
  zol::options::AddWindowOptions(app, options.positional);

  try {
    app.parse(zol::options::ReversedArguments(args));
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

runs::RunRequest RunRequestOf(const CliOptions& options) {
  // RunCli refuses history fields that are no object; none is read as no fields.
  nlohmann::json fields = nlohmann::json::object();
  if (options.historyFields) fields = nlohmann::json::parse(*options.historyFields, nullptr, false);
  return {.port = options.port,
          .json = options.json,
          .yes = options.yes,
          .maxRepeats = options.maxRepeats,
          .readInfoOnly = options.readInfoOnly,
          .headerFile = options.headerFile,
          .skipUpToDate = options.skipUpToDate,
          .historyFile = options.historyFile,
          .historyFields = fields.is_object() ? fields : nlohmann::json::object(),
          .optionalTrace = options.optionalTrace,
          .keepTraces = options.keepTraces,
          .plain = options.positional};
}

namespace {

std::string AppName(const std::vector<std::string>& args) { return args.empty() ? "zol-ke-update-cli" : args.front(); }

// The trace of this run in a new file, named by its absolute path (the DFU tool runs in a folder of
// its own and appends to the same file).
Result<std::shared_ptr<LineTrace>> OpenLineTrace(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(platform::PathFromUtf8(file), ec);
  const std::string path = ec ? file : platform::Utf8FromPath(absolute);
  Result<std::unique_ptr<ITraceSink>> created = CreateTraceFile(path);
  if (!created) return created.Error();
  return std::make_shared<LineTrace>(std::move(created).Value(), path);
}

// The same; null with the reason on err when it cannot be created.
std::shared_ptr<LineTrace> OpenLineTrace(const std::string& file, std::ostream& err) {
  Result<std::shared_ptr<LineTrace>> opened = OpenLineTrace(file);
  if (!opened) {
    err << "zol-ke-update-cli: " << EscapeControls(opened.Reason()) << '\n';
    return nullptr;
  }
  return std::move(opened).Value();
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
    err << cClearsMeasurementsNeedsYes;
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
  std::string traceError;
  if (options.traceFile && options.optionalTrace) {
    err << AppName(args) << ": give either --trace or --optional-trace\n";
    return cExitUsage;
  }
  if (options.traceFile || options.optionalTrace) {
    if (options.watch || options.ports.size() > 1) {
      err << AppName(args) << ": --trace names the trace of one run: give one --port and no --watch\n";
      return cExitUsage;
    }
    if (options.traceFile) {
      trace = OpenLineTrace(*options.traceFile, err);
      if (!trace) return cExitUsage;
    } else {
      // A trace the run does not depend on: without it the run goes on as it would untraced.
      Result<std::shared_ptr<LineTrace>> opened = OpenLineTrace(*options.optionalTrace);
      if (opened) {
        trace = std::move(opened).Value();
      } else {
        traceError = opened.Reason();
        err << "zol-ke-update-cli: no trace of this run: " << EscapeControls(traceError) << '\n';
      }
    }
    if (trace) trace->Event("run of zol-ke-update-cli " + std::string(cZolVersion) + " on " + options.port);
  }
  nlohmann::json historyFields = nlohmann::json::object();
  if (options.historyFields) {
    historyFields = nlohmann::json::parse(*options.historyFields, nullptr, false);
    if (!historyFields.is_object()) {
      err << AppName(args) << ": --history-fields takes a JSON object\n";
      return cExitUsage;
    }
  }

  if (options.keepTraces && !options.tracesDir && !options.optionalTrace) {
    err << AppName(args) << ": --keep-traces needs --traces DIR\n";
    return cExitUsage;
  }
  if (options.tracesDir && !options.watch && options.ports.size() < 2) {
    err << AppName(args) << ": --traces is for a station (--watch) or several ports; one run takes --trace FILE\n";
    return cExitUsage;
  }

  if (options.watch || options.ports.size() > 1) {
    std::ostream& display = options.json ? err : out;
    const RunsOutput output{.json = options.json,
                            .terminal = (&display == &std::cout && IsTerminal(stdout)) ||
                                        (&display == &std::cerr && IsTerminal(stderr))};
    const std::string self = runs::Subprocess::SelfPath(args.empty() ? std::string() : args.front());
    if (options.watch) return RunStation(StationRunSettings(options, self, seams.stationRescan), output, out, err);
    return RunBatch(BatchRunSettings(options, self), output, out, err);
  }
  return RunSingle(options, seams, out, err,
                   {.trace = std::move(trace),
                    .traceError = std::move(traceError),
                    .historyFields = std::move(historyFields),
                    .terminal = !options.json && &out == &std::cout && IsTerminal(stdout),
                    .beep = IsTerminal(stderr)});
}

} // namespace zol::cli
