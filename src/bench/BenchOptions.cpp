#include "bench/BenchOptions.h"

#include <CLI/CLI.hpp>

#include "ZolVersion.h"
#include "options/StartupOptions.h"

namespace zol::bench {

namespace {

constexpr const char* cDescription =
    "The bench: updates the communication unit of every ZOL data logger plugged into this PC, one\n"
    "after another or several at once. Each port that appears gets one run of zol-ke-update-cli;\n"
    "the next run on that port starts when the logger was unplugged and the next one plugged in.\n"
    "Without options the window's fields decide; press Start watching.";

constexpr const char* cFooter =
    "Options of the window, given as plain arguments (passed to every run):\n"
    "  cc:-   (internal mode) choose the firmware without comparing the unit's class\n"
    "  mf:+   the update clears the logger's measurements (asked once when watching starts,\n"
    "         unless --yes is given; mf:- the opposite)\n"
    "  f:+    (internal mode) file functions\n";

struct Parser {
  CLI::App app{cDescription, "zol-ke-bench"};
  BenchOptions options;
  int maxRepeats = -1;

  Parser() {
    app.footer(std::string(cFooter) + "\n" + cInternalModeHelp);
    app.set_version_flag("--version", std::string("zol-ke-bench ") + cZolVersion, "print the version and exit");
    app.add_option("--port", options.patterns,
#ifdef _WIN32
                   "watch the COM ports that match PATTERN (COM*, COM1?; * any characters, ? one,\n"
                   "letter case ignored); give it several times. Default: the logger's adapters")
#else
                   "watch the ports that match PATTERN ('/dev/ttyUSB*'; one without a leading / in the\n"
                   "working folder, each match by its absolute path); give it several times.\n"
                   "Default: the logger's adapters")
#endif
        ->allow_extra_args(false)
        ->type_name("PATTERN");
    app.add_option("--history", options.historyFile,
                   "append one JSON line per run to FILE (default: bench-history.jsonl in the user's\n"
                   "data folder)")
        ->type_name("FILE");
    app.add_flag("--yes", options.yes, "ask nothing when watching starts (also not for mf:+)");
    app.add_option("--max-repeats", maxRepeats,
                   "a run whose logger does not answer is repeated at most N times, then ends as\n"
                   "failed (default: the window's setting, remembered; 3 at first)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("N");
    app.add_flag("--start", options.start, "start watching at once");
    app.add_flag("--reprogram", options.reprogram,
                 "program units that already run the newest firmware as well (default: they are\n"
                 "left as they are and counted as up to date)");
    app.add_option("--traces", options.tracesDir,
                   "keep the line trace of every run that did not succeed in DIR (default: traces in\n"
                   "the user's data folder, beside the history); the oldest go beyond 100 MiB")
        ->type_name("DIR");
    app.add_flag("--keep-traces", options.keepTraces, "keep the traces of successful runs too");
    app.add_option("options", options.windowOptions, "cc:-, mf:+, mf:-, f:+ (see below)");
  }

  // CLI11 takes the arguments reversed, without the program.
  static std::vector<std::string> Rest(const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    if (args.size() > 1) rest.assign(args.rbegin(), args.rend() - 1);
    return rest;
  }
};

} // namespace

std::variant<BenchOptions, std::string> ParseBenchOptions(const std::vector<std::string>& args) {
  Parser p;
  try {
    p.app.parse(Parser::Rest(args));
  } catch (const CLI::ParseError& e) {
    return std::string(e.what());
  }
  if (p.maxRepeats >= 0) p.options.maxRepeats = p.maxRepeats;
  return p.options;
}

std::optional<std::string> HelpOrVersion(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "--help" || args[i] == "-h") return Parser().app.help();
    if (args[i] == "--version") return std::string("zol-ke-bench ") + cZolVersion + "\n";
  }
  return std::nullopt;
}

runs::RunRequest RunOptions(bool clearsConfirmed, int maxRepeats) {
  return {.yes = clearsConfirmed, .maxRepeats = maxRepeats};
}

} // namespace zol::bench
