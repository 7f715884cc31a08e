// A parent following real runs of the command line against the simulated logger: the record it
// keeps of each child run, from the typed events of the child's stream alone, holds what the
// child's own history line holds, the chosen entry included.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runs/ChildLines.h"
#include "runs/ChildRuns.h"
#include "runs/RunHistory.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The fields of a history line that the run's notifications fill in.
const char* const cFound[] = {"logger_class", "logger_version",          "unit_class", "platform",
                              "print",        "firmware_version_before", "entry",      "version_read_back"};

TEST(ChildRecordE2e, TheParentsRecordOfAChildRunHoldsWhatTheChildFound) {
  struct Case {
    const char* name;
    std::vector<std::string> sim;
    json entry;
  };
  const Case cases[] = {
      {"WLAN update",
       {"--unit", "wlan", "--no-pace"},
       json::parse(R"({"index":1,"name":"WLAN ZOL610W2D","version":"1.04"})")},
      {"no update for the unit", {"--no-pace", "--update-class", "26152"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder{"zol-child-record"};
    const std::string history = (folder.Path() / "history.jsonl").string();
    SimProcess sim(c.sim);
    runs::Mailbox<runs::ChildMessage> box;
    runs::ChildRuns engine{[&box](runs::ChildMessage m) { box.Push(std::move(m)); }};
    std::vector<std::string> argv{"/usr/bin/env"};
    for (const auto& e : folder.CliEnv()) argv.push_back(e);
    argv.insert(argv.end(), {ZOL_CLI_PATH, "--port", sim.Port(), "--json", "--history", history});
    const long long id = engine.Start(sim.Port(), argv);

    const auto deadline = std::chrono::steady_clock::now() + 300s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      auto message = box.PopFor(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      if (message) ended = engine.Take(std::move(*message)).kind == runs::ChildRuns::Update::Kind::Ended;
    }
    ASSERT_TRUE(ended) << "the child run did not end";
    const runs::ChildRunState& run = *engine.Find(id);
    ASSERT_TRUE(run.resultSeen);

    std::ifstream in(history);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const json own = json::parse(line);
    const json parents = runs::HistoryJson(run.recorder.Record());
    EXPECT_EQ(parents["entry"], c.entry);
    for (const char* key : cFound) EXPECT_EQ(parents[key], own[key]) << key;
    EXPECT_FALSE(parents["logger_class"].is_null());
  }
}

} // namespace
} // namespace zol::test
