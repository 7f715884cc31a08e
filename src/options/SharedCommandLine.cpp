#include "options/SharedCommandLine.h"

#include <CLI/CLI.hpp>

#include "ZolVersion.h"
#include "options/StartupOptions.h"

namespace zol::options {

namespace {

// One text of an option for each program that offers it.
struct ByProgram {
  const char* updater;
  const char* bench;
  const char* For(Program program) const { return program == Program::Updater ? updater : bench; }
};

constexpr ByProgram cPortHelp = {
#ifdef _WIN32
    .updater = "COM port of the logger (e.g. COM3, or \\\\.\\COM12); give it several times to update\n"
               "several loggers at once",
    .bench = "watch the COM ports that match PATTERN (COM*, COM1?; * any characters, ? one,\n"
             "letter case ignored); give it several times. Default: the logger's adapters",
#else
    .updater = "serial port of the logger (e.g. ttyUSB0 or /dev/ttyUSB0); give it several times to\n"
               "update several loggers at once",
    .bench = "watch the ports that match PATTERN ('/dev/ttyUSB*'; one without a leading / in the\n"
             "working folder, each match by its absolute path); give it several times.\n"
             "Default: the logger's adapters",
#endif
};
constexpr ByProgram cPortTypeName = {.updater = "PORT", .bench = "PATTERN"};

constexpr ByProgram cHistoryHelp = {
#ifdef _WIN32
    .updater = "append one JSON line describing the run to FILE",
#else
    .updater = "append one JSON line describing the run to FILE (created with mode 0600)",
#endif
    .bench = "append one JSON line per run to FILE (default: bench-history.jsonl in the user's\n"
             "data folder)",
};

constexpr ByProgram cYesHelp = {
    .updater = "answer the window's question with Yes: needed with mf:+, whose update clears all\n"
               "measurements of the logger",
    .bench = "ask nothing when watching starts (also not for mf:+)",
};

constexpr ByProgram cMaxRepeatsHelp = {
    .updater = "repeat a run whose logger does not answer at most N times (default: no limit; a\n"
               "station's runs (--watch): 3), then end with its error (exit status 30)",
    .bench = "a run whose logger does not answer is repeated at most N times, then ends as\n"
             "failed (default: the window's setting, remembered; 3 at first)",
};

constexpr ByProgram cReprogramHelp = {
    .updater = "station (--watch): program units that already run the firmware they would get, or a\n"
               "newer version of it, as well (without it every run of the station is given\n"
               "--skip-up-to-date)",
    .bench = "program units that already run the newest firmware as well (default: they are\n"
             "left as they are and counted as up to date)",
};

constexpr ByProgram cTracesHelp = {
    .updater = "station (--watch) and several ports: trace every run into a new file in DIR (as\n"
               "--trace does), keep the traces of runs that did not succeed and remove the others;\n"
               "the folder is kept below 100 MiB by removing its oldest traces",
    .bench = "keep the line trace of every run that did not succeed in DIR (default: traces in\n"
             "the user's data folder, beside the history); the oldest go beyond 100 MiB",
};

constexpr ByProgram cKeepTracesHelp = {
    .updater = "with --traces (or --optional-trace): keep the traces of successful runs too",
    .bench = "keep the traces of successful runs too",
};

constexpr ByProgram cWindowOptionsHelp = {
    .updater = "Options of the window, given as plain arguments:\n"
               "  cc:-   (internal mode) choose the firmware without comparing the unit's class\n"
               "  mf:+   the update clears the logger's measurements: refused unless --yes is given\n"
               "         (mf:- the opposite; the first one counts)\n"
               "  f:+    (internal mode) file functions: allows --header\n",
    .bench = "Options of the window, given as plain arguments (passed to every run):\n"
             "  cc:-   (internal mode) choose the firmware without comparing the unit's class\n"
             "  mf:+   the update clears the logger's measurements (asked once when watching starts,\n"
             "         unless --yes is given; mf:- the opposite)\n"
             "  f:+    (internal mode) file functions\n",
};

constexpr ByProgram cProgramName = {.updater = "zol-ke-update-cli", .bench = "zol-ke-bench"};

} // namespace

std::string VersionText(Program program) { return std::string(cProgramName.For(program)) + " " + cZolVersion; }

void AddVersionFlag(CLI::App& app, Program program) {
  app.set_version_flag("--version", VersionText(program), "print the version and exit");
}

void AddPortOption(CLI::App& app, std::vector<std::string>& ports, Program program) {
  app.add_option("--port", ports, cPortHelp.For(program))
      ->allow_extra_args(false) // a second word is a plain argument (--port A mf:+)
      ->type_name(cPortTypeName.For(program));
}

void AddHistoryOption(CLI::App& app, std::optional<std::string>& file, Program program) {
  app.add_option("--history", file, cHistoryHelp.For(program))->type_name("FILE");
}

void AddYesFlag(CLI::App& app, bool& yes, Program program) { app.add_flag("--yes", yes, cYesHelp.For(program)); }

void AddMaxRepeatsOption(CLI::App& app, std::optional<int>& maxRepeats, Program program) {
  app.add_option("--max-repeats", maxRepeats, cMaxRepeatsHelp.For(program))
      ->check(CLI::NonNegativeNumber)
      ->type_name("N");
}

void AddReprogramFlag(CLI::App& app, bool& reprogram, Program program) {
  app.add_flag("--reprogram", reprogram, cReprogramHelp.For(program));
}

void AddTracesOption(CLI::App& app, std::optional<std::string>& dir, Program program) {
  app.add_option("--traces", dir, cTracesHelp.For(program))->type_name("DIR");
}

void AddKeepTracesFlag(CLI::App& app, bool& keep, Program program) {
  app.add_flag("--keep-traces", keep, cKeepTracesHelp.For(program));
}

void AddWindowOptions(CLI::App& app, std::vector<std::string>& plain) {
  app.add_option("options", plain, "cc:-, mf:+, mf:-, f:+ (see below)");
}

std::string WindowOptionsHelp(Program program) {
  return std::string(cWindowOptionsHelp.For(program)) + "\n" + cInternalModeHelp;
}

std::vector<std::string> ReversedArguments(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  if (args.size() > 1) rest.assign(args.rbegin(), args.rend() - 1);
  return rest;
}

} // namespace zol::options
