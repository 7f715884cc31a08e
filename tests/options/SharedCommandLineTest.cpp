// The options both the updater's command line and the bench window take, as each program declares
// them: the same values from the same arguments, the same refusals, each program's own texts.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "options/SharedCommandLine.h"

namespace zol::options {
namespace {

using Args = std::vector<std::string>;

// The defaults stand for an option that was not given. The optional members keep that apart from a
// given value, such as --max-repeats 0. The table fills this struct by position, so the member
// order matters.
struct Shared {
  std::vector<std::string> ports;
  std::optional<std::string> history;
  bool yes = false;
  std::optional<int> maxRepeats;
  bool reprogram = false;
  std::optional<std::string> traces;
  bool keepTraces = false;
  std::vector<std::string> plain;
  friend bool operator==(const Shared&, const Shared&) = default;
};

// A command line with every shared option, as program declares it.
struct SharedApp {
  // The options write into the members of values, so an object has to stay where it was
  // constructed: a copied app would still point at the first object's values.
  explicit SharedApp(Program program) {
    AddVersionFlag(app, program);
    AddPortOption(app, values.ports, program);
    AddHistoryOption(app, values.history, program);
    AddYesFlag(app, values.yes, program);
    AddMaxRepeatsOption(app, values.maxRepeats, program);
    AddReprogramFlag(app, values.reprogram, program);
    AddTracesOption(app, values.traces, program);
    AddKeepTracesFlag(app, values.keepTraces, program);
    AddWindowOptions(app, values.plain);
  }
  // The values, or none when the arguments are refused.
  std::optional<Shared> Parse(const Args& args) {
    try {
      // CLI11 takes a vector of arguments from its back, so they must be handed over in reverse.
      app.parse(ReversedArguments(args));
    } catch (const CLI::ParseError&) {
      // ParseError is also the base of CLI11's help and version requests, so those end here too.
      // Returning none instead of values hides whatever a refused command line had already filled
      // in.
      return std::nullopt;
    }
    return values;
  }
  CLI::App app;
  Shared values;
};

const Program cPrograms[] = {Program::Updater, Program::Bench};

TEST(SharedCommandLine, BothProgramsReadTheSameArgumentsAlike) {
  struct Case {
    Args args;
    std::optional<Shared> expected; // none: refused
  };
  // Besides the values, the table fixes the limits: 0 repeats is accepted and -1 refused, a second
  // --max-repeats is refused while a second --port is collected, and an option without its value
  // is refused.
  const std::vector<Case> cases = {
      {{"prog"}, Shared{}},
      {{"prog", "--port", "A", "--port=B", "--history", "h.jsonl", "--yes", "--max-repeats", "0", "--reprogram",
        "--traces", "t", "--keep-traces", "mf:+", "cc:-"},
       Shared{{"A", "B"}, "h.jsonl", true, 0, true, "t", true, {"mf:+", "cc:-"}}},
      // A port takes one word: the window's options may follow it; their order stays (the first
      // mf: counts), and the program itself is no argument.
      {{"prog", "--port", "A", "mf:-", "mf:+"},
       Shared{{"A"}, std::nullopt, false, std::nullopt, false, std::nullopt, false, {"mf:-", "mf:+"}}},
      {{"prog", "--max-repeats", "-1"}, std::nullopt},
      {{"prog", "--max-repeats", "x"}, std::nullopt},
      {{"prog", "--max-repeats", "1", "--max-repeats", "2"}, std::nullopt},
      {{"prog", "--history"}, std::nullopt},
      {{"prog", "--port"}, std::nullopt},
  };
  for (const Program program : cPrograms) {
    for (const auto& c : cases) {
      // A new object for each case, because values keeps what an earlier parse wrote: a --yes from
      // one case would still be true in the next.
      SharedApp app(program);
      EXPECT_EQ(app.Parse(c.args), c.expected)
          << (program == Program::Updater ? "updater: " : "bench: ") << c.args.back();
    }
  }
}

TEST(SharedCommandLine, VersionNamesTheProgramThatAsks) {
  for (const Program program : cPrograms) {
    SharedApp app(program);
    try {
      // CLI11 answers --version by throwing, so the line after this one is reached just when the
      // flag did nothing. SharedApp::Parse would turn that exception into a plain refusal, hence
      // the direct call.
      app.app.parse(ReversedArguments({"prog", "--version"}));
      ADD_FAILURE() << "--version did not answer";
    } catch (const CLI::CallForVersion& e) {
      EXPECT_EQ(e.what(), VersionText(program));
    }
  }
  // rfind with position 0 can match nowhere but at the start, which makes it a prefix test. The
  // blank at the end keeps a longer program name from passing.
  EXPECT_EQ(VersionText(Program::Updater).rfind("zol-ke-update-cli ", 0), 0u);
  EXPECT_EQ(VersionText(Program::Bench).rfind("zol-ke-bench ", 0), 0u);
}

TEST(SharedCommandLine, EachProgramsHelpHasItsOwnTexts) {
  struct Case {
    Program program;
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
  };
  // The search is case-sensitive and exact: "PORT " with its blank finds the updater's placeholder
  // but not the option name --port. A text must also stand unbroken in the help to be found.
  const std::vector<Case> cases = {
      {Program::Updater,
       {"--port PORT", "answer the window's question with Yes", "station's runs (--watch): 3",
        "refused unless --yes is given"},
       {"PATTERN", "ask nothing when watching starts", "(passed to every run)"}},
      {Program::Bench,
       {"--port PATTERN", "ask nothing when watching starts", "the window's setting, remembered",
        "Options of the window, given as plain arguments (passed to every run):"},
       {"PORT ", "answer the window's question", "--optional-trace", "refused unless --yes"}},
  };
  for (const auto& c : cases) {
    SharedApp app(c.program);
    // Both parts are joined before the search, so a text listed in hasNot may appear in neither.
    const std::string help = app.app.help() + WindowOptionsHelp(c.program);
    for (const auto& text : c.has) EXPECT_NE(help.find(text), std::string::npos) << text;
    for (const auto& text : c.hasNot) EXPECT_EQ(help.find(text), std::string::npos) << text;
  }
}

} // namespace
} // namespace zol::options
