// Options that bound a run, against loggers that never answer: --max-repeats ends the repeating
// with the run's error, for one port and for every port of a batch, which also passes --yes and the
// plain arguments after "--" on to each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "e2e/ChildProcess.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Without the text in front of it, since that differs between a single run and a batch.
const std::string cRepeat = "Repeat update because communication error!";

// The runs of one test share a history file in the test's own folder, so a test can count one
// entry for each run.
class CliOptionsE2e : public ::testing::Test {
protected:
  ChildProcess Cli(std::vector<std::string> args) {
    // The common options go in front, because a test's own arguments may contain "--", after which
    // they would no longer be read as options.
    args.insert(args.begin(), {ZOL_CLI_PATH, "--history", history_});
    return ChildProcess(std::move(args), {"XDG_CONFIG_HOME=" + folder_.ConfigHome(), "ZOL_TEST_FAST_WAITS=1"});
  }
  std::vector<json> History() const {
    std::vector<json> lines;
    std::ifstream in(history_);
    // With exceptions turned off, a broken line becomes a discarded value instead of throwing, and
    // still counts towards the size.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line, nullptr, false));
    return lines;
  }

  TestFolder folder_{"zol-e2e-options"};
  // Built from folder_, so it must stay declared after it.
  std::string history_ = (folder_.Path() / "history.jsonl").string();
};

// Compares only the ends, as report lines begin with a time or a port name.
std::size_t CountEndingWith(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(text); }));
}

TEST_F(CliOptionsE2e, RepeatLimitEndsTheRunWithItsError) {
  struct Case {
    const char* limit;
    // The limit counts repeats, not attempts: with 2 the start line is expected three times and
    // the repeat line twice. With 0 the final text names no number.
    std::size_t repeats;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"0", 0, "Aborted because of a communication error!"},
      {"2", 2, "Aborted because of a communication error after 2 repeats!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    SimProcess silent({"--no-pace", "--silent"});
    auto cli = Cli({"--port", silent.Port(), "--max-repeats", c.limit});
    ASSERT_EQ(cli.Wait(300s), 30) << cli.Dump();
    const auto lines = cli.Lines();
    EXPECT_EQ(CountEndingWith(lines, "Start at serial port \"" + silent.Port() + "\""), c.repeats + 1) << cli.Dump();
    EXPECT_EQ(CountEndingWith(lines, cRepeat), c.repeats) << cli.Dump();
    ASSERT_FALSE(lines.empty());
    // The last line needs both the time in front, such as "12-30-05 -> ", and the text of this
    // case at its end.
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(\d\d-\d\d-\d\d -> .*)")) && lines.back().ends_with(c.text))
        << lines.back();
  }
  const auto history = History();
  ASSERT_EQ(history.size(), cases.size());
  // Entries are matched to cases by position, which relies on the runs going one after the other
  // and each adding its entry at the end.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(history[i]["result_code"], 30);
    EXPECT_EQ(history[i]["result_text"], cases[i].text);
    EXPECT_EQ(history[i]["exit_status"], 30);
  }
}

TEST_F(CliOptionsE2e, BatchPassesTheLimitTheAnswerAndThePlainArgumentsOn) {
  SimProcess first({"--no-pace", "--silent"});
  SimProcess second({"--no-pace", "--silent"});
  const std::string text = "Aborted because of a communication error after 1 repeat!";
  // Without --yes every run would refuse mf:+; without the limit they would repeat for ever.
  auto cli = Cli({"--port", first.Port(), "--port", second.Port(), "--max-repeats", "1", "--yes", "--", "mf:+"});
  ASSERT_EQ(cli.Wait(300s), 30) << cli.Dump();
  const auto lines = cli.Lines();
  for (const auto* sim : {&first, &second}) {
    EXPECT_EQ(CountEndingWith(lines, sim->Port() + ": " + cRepeat), 1u) << cli.Dump();
    // Here the whole line must match: in a batch the port name stands in front and no time.
    EXPECT_NE(std::find(lines.begin(), lines.end(), sim->Port() + ": " + text), lines.end()) << cli.Dump();
  }
  EXPECT_EQ(CountEndingWith(lines, "without a result"), 0u);
  const auto history = History();
  ASSERT_EQ(history.size(), 2u);
  // Both entries must meet the same condition, so their order does not matter.
  for (const auto& h : history) EXPECT_EQ(h["result_code"], 30) << h;
}

} // namespace
} // namespace zol::test
