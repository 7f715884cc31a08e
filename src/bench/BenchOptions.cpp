/*
 * Turns the bench's argument list into a BenchOptions or the text of a usage error. Every call
 * builds its own Parser, whose options write into that Parser's parsed member, so nothing carries
 * over from one call to the next. HelpOrVersion looks through the raw arguments without parsing
 * them and has to be asked first, because ParseBenchOptions turns whatever ParseError CLI11
 * throws, a request for help included, into the error text.
 */
#include "bench/BenchOptions.h"

#include <CLI/CLI.hpp>

#include "options/SharedCommandLine.h"

namespace zol::bench {

namespace {

constexpr const char* cDescription =
    "The bench: updates the communication unit of every ZOL data logger plugged into this PC, one\n"
    "after another or several at once. Each port that appears gets one run of zol-ke-update-cli;\n"
    "the next run on that port starts when the logger was unplugged and the next one plugged in.\n"
    "Without options the window's fields decide; press Start watching.";

// The options are bound to the members of parsed when they are registered, so parsed holds the
// answers only once app has parsed, and only in the same Parser.
struct Parser {
  CLI::App app{cDescription, "zol-ke-bench"};
  BenchOptions parsed;

  Parser() {
    using options::Program;
    app.footer(options::WindowOptionsHelp(Program::Bench));
    options::AddVersionFlag(app, Program::Bench);
    options::AddPortOption(app, parsed.patterns, Program::Bench);
    options::AddHistoryOption(app, parsed.historyFile, Program::Bench);
    options::AddYesFlag(app, parsed.yes, Program::Bench);
    options::AddMaxRepeatsOption(app, parsed.maxRepeats, Program::Bench);
    app.add_flag("--start", parsed.start, "start watching at once");
    options::AddReprogramFlag(app, parsed.reprogram, Program::Bench);
    options::AddTracesOption(app, parsed.tracesDir, Program::Bench);
    options::AddKeepTracesFlag(app, parsed.keepTraces, Program::Bench);
    options::AddWindowOptions(app, parsed.windowOptions);
  }
};

} // namespace

std::variant<BenchOptions, std::string> ParseBenchOptions(const std::vector<std::string>& args) {
  Parser p;
  try {
    // CLI11 takes a vector of arguments last one first.
    p.app.parse(options::ReversedArguments(args));
  } catch (const CLI::ParseError& e) {
    return std::string(e.what());
  }
  return p.parsed;
}

std::optional<std::string> HelpOrVersion(const std::vector<std::string>& args) {
  // Begins after the program's name and stops at "--".
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "--help" || args[i] == "-h") return Parser().app.help();
    if (args[i] == "--version") return options::VersionText(options::Program::Bench) + "\n";
  }
  return std::nullopt;
}

runs::RunRequest RunOptions(bool clearsConfirmed, int maxRepeats) {
  return {.yes = clearsConfirmed, .maxRepeats = maxRepeats};
}

} // namespace zol::bench
