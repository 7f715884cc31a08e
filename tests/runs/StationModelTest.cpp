// The station model under the terminal station and the bench window, with real child processes and
// a real port watch: the ports are symbolic links to a character device in a bench folder (added and
// removed as loggers are plugged in and out), and each run is a small shell script that answers as
// the updater's command line does (event lines, cancel on SIGINT). What a port's name starts with
// says how its run ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runs/ChildLines.h"
#include "runs/StationModel.h"
#include "support/TestFolder.h"

namespace zol::runs {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(StationModelPorts, NaturalOrderCountsDigitsAsNumbers) {
  const std::vector<std::pair<std::string, std::string>> ordered{{"/dev/ttyUSB2", "/dev/ttyUSB10"},
                                                                 {"COM3", "COM10"},
                                                                 {"logger2", "logger10"},
                                                                 {"b1", "b2"},
                                                                 {"a9z", "a10a"},
                                                                 {"ttyUSB1", "ttyUSB01"},
                                                                 {"/dev/ttyACM9", "/dev/ttyUSB0"},
                                                                 {"com2", "COM3"},
                                                                 {"x", "x1"}};
  for (const auto& [a, b] : ordered) {
    EXPECT_TRUE(NaturalLess(a, b)) << a << " < " << b;
    EXPECT_FALSE(NaturalLess(b, a)) << b << " !< " << a;
  }
  EXPECT_FALSE(NaturalLess("COM3", "COM3"));
}

// The command line of the run on port, as the model starts it.
std::vector<std::string> ChildCommandLine(const StationSettings& s, const std::string& port,
                                          const nlohmann::json& fields = nlohmann::json::object(),
                                          const std::string& trace = {}) {
  return RunCommandLine(s.program, StationRunRequest(s, port, fields, trace));
}

TEST(StationModelPorts, TheChildsCommandLine) {
  StationSettings s;
  s.program = "/bin/cli";
  s.run = {.yes = true, .maxRepeats = 3, .skipUpToDate = true, .keepTraces = true, .plain = {"mf:+"}};
  s.run.historyFile = "/h/bench.jsonl";
  EXPECT_EQ(
      ChildCommandLine(s, "/dev/ttyUSB0", {{"run", 1}}, "/t/a.trace"),
      (std::vector<std::string>{"/bin/cli", "--yes", "--max-repeats", "3", "--port", "/dev/ttyUSB0", "--json",
                                "--history", "/h/bench.jsonl", "--history-fields", R"({"run":1})", "--optional-trace",
                                "/t/a.trace", "--keep-traces", "--skip-up-to-date", "--", "mf:+"}));
  // Programmed anyway, and an inventory programs nothing: no skipping asked for.
  s.run.skipUpToDate = false;
  s.run.plain.clear();
  s.run.historyFile.reset();
  EXPECT_EQ(ChildCommandLine(s, "p"),
            (std::vector<std::string>{"/bin/cli", "--yes", "--max-repeats", "3", "--port", "p", "--json"}));
  s.run = {.json = true, .readInfoOnly = true};
  EXPECT_EQ(ChildCommandLine(s, "p"),
            (std::vector<std::string>{"/bin/cli", "--read-info-only", "--port", "p", "--json"}));
}

// The stand-in for the command line. ok*: an update 1.03 -> 1.04 with a restart wait; same*: the
// unit already runs the newest firmware (code 71, status 0); drop*: the unit stops answering during
// the transfer (100); slow*: a transfer that goes on until cancelled. As the real one, it removes
// its optional trace after a success (unless kept) and names what is left in its result; it writes
// no history line of its own, so the model writes every run's.
constexpr const char* cFakeCli = R"SH(#!/bin/sh
port=""; skip=0; trace=""; keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift ;;
    --skip-up-to-date) skip=1 ;;
    --optional-trace) trace=$2; echo "# trace of $port" > "$2"; shift ;;
    --keep-traces) keep=1 ;;
  esac
  shift
done
echo "$port $skip" >> "$(dirname "$0")/runs.log"
ev() { echo "{\"schema\":\"zol-ke-update-events/1\",\"event\":\"$1\",\"port\":\"$port\",$2}"; }
result() {
  kept=null
  if [ -n "$trace" ]; then
    if [ "$7" = 0 ] && [ $keep = 0 ]; then rm -f "$trace"; else kept="\"$trace\""; fi
  fi
  ev result "\"code\":$1,\"value\":$2,\"success\":$3,\"error_code\":$4,\"text\":\"$5\",\"advice\":\"$6\",\"exit_status\":$7,\"trace\":$kept"
  exit $7
}
trap 'result 10 20 false 20 "Process cancelled!" "Cancelled." 20' INT TERM
ev start '"command":"update","cmd":0,"attempt":1,"text":"Start"'
ev notification '"code":20,"name":"class","value":26135,"text":"Class 26135","fact":{"kind":"logger_class","class":26135}'
ev notification '"code":21,"name":"version","value":512,"text":"Version 2.00","fact":{"kind":"logger_version","version":"2.00"}'
ev notification '"code":25,"name":"update_class","value":26153,"text":"Update class","fact":{"kind":"unit_class","class":26153}'
ev notification '"code":20,"name":"class","value":26153,"text":"Class","fact":{"kind":"firmware_class","class":26153}'
ev notification '"code":21,"name":"version","value":259,"text":"Version 1.03","fact":{"kind":"firmware_version","version":"1.03"}'
case "$(basename "$port")" in
  same*) result 10 71 false 71 "Unit already runs WLAN ZOL610W2D V1.04: not programmed." "Nothing to do." 0 ;;
  newer*) result 10 72 false 72 "Unit runs WLAN ZOL610W2D V1.05, newer than V1.04 here: not programmed." "Nothing." 0 ;;
esac
ev notification '"code":26,"name":"update","value":0,"text":"Update","fact":{"kind":"entry","index":1,"name":"WLAN ZOL610W2D","version":"1.04"}'
ev stage '"stage":"transfer"'
ev progress '"code":1,"name":"progress","value":40,"percent":40,"text":"Progress 40%"'
case "$(basename "$port")" in
  drop*) result 10 100 false 100 "cEX_KE_TIMEOUT" "The unit stopped answering while the image was being sent." 100 ;;
  slow*) while :; do sleep 0.05; done ;;
esac
ev wait '"what":"restart","seconds":25,"text":"Waiting for the unit to restart"'
ev notification '"code":20,"name":"class","value":26153,"text":"Class"'
ev notification '"code":21,"name":"version","value":260,"text":"Version 1.04","fact":{"kind":"version_read_back","version":"1.04"}'
result 0 0 true null "Update WLAN ZOL610W2D V1.04 succesfully completed." "Done." 0
)SH";

// The model driven on the test's thread as a front drives it: posted calls run here.
class StationModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(bench_);
    const fs::path cli = folder_.Path() / "fake-cli";
    std::ofstream(cli) << cFakeCli;
    fs::permissions(cli, fs::perms::owner_all);
    settings_.program = cli.string();
    settings_.patterns = {(bench_ / "*").string()};
    settings_.run.historyFile = (folder_.Path() / "history.jsonl").string();
    settings_.run.skipUpToDate = true; // as a station's runs are given it without --reprogram
    settings_.rescanInterval = 30ms;
  }

  // target: another device stands for another adapter (a link made anew may get the inode the
  // removed one had, so its target tells them apart).
  void Plug(const std::string& name, const char* target = "/dev/null") { fs::create_symlink(target, bench_ / name); }
  void Unplug(const std::string& name) { fs::remove(bench_ / name); }
  std::string Port(const std::string& name) const { return (bench_ / name).string(); }

  // Runs posted calls until done() holds; false after the time-out.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      if (auto call = box_.PopFor(left)) (*call)();
    }
    return true;
  }
  // Runs posted calls for a while (to see that nothing happens).
  void RunFor(std::chrono::milliseconds time) {
    RunUntil([] { return false; }, time);
  }
  std::optional<PortRow> RowOf(const std::string& name) const {
    for (const auto& r : model_.Rows())
      if (r.port == Port(name)) return r;
    return std::nullopt;
  }
  std::vector<std::string> RunsLog() const {
    std::ifstream in(folder_.Path() / "runs.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  zol::test::TestFolder folder_{"station-model"};
  fs::path bench_ = folder_.Path() / "bench";
  StationSettings settings_;
  Mailbox<std::function<void()>> box_;
  std::vector<PortRow> finished_;
  std::vector<std::string> unplugged_;
  StationModel model_{
      [this](std::function<void()> call) { box_.Push(std::move(call)); },
      StationModel::Callbacks{.unplugged = [this](const std::string& port, bool) { unplugged_.push_back(port); },
                              .finished = [this](const PortRow& row) { finished_.push_back(row); }},
      5s};
};

TEST_F(StationModelTest, EndsAreCountedApartWithTheirAdviceAndRowsComeInNaturalOrder) {
  Plug("ok10");
  Plug("ok2");
  Plug("same1");
  Plug("drop1");
  Plug("newer1");
  ASSERT_EQ(model_.Start(settings_).Reason(), "");
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 5; })) << finished_.size();

  const StationCounts counts = model_.Counts();
  EXPECT_EQ(counts.updated, 2);
  EXPECT_EQ(counts.upToDate, 1);
  EXPECT_EQ(counts.newer, 1); // neither a success nor a failure
  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(counts.running, 0);
  EXPECT_EQ(model_.FirstFailure(), 100);

  std::vector<std::string> order;
  for (const auto& r : model_.Rows()) order.push_back(fs::path(r.port).filename().string());
  EXPECT_EQ(order, (std::vector<std::string>{"drop1", "newer1", "ok2", "ok10", "same1"}));
  const auto newer = RowOf("newer1");
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->state, RowState::Newer);
  EXPECT_EQ(newer->exitStatus, 0);
  EXPECT_FALSE(newer->retry);

  const auto same = RowOf("same1");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->state, RowState::UpToDate);
  EXPECT_EQ(same->resultCode, 71);
  EXPECT_EQ(same->exitStatus, 0);
  EXPECT_FALSE(same->retry); // left alone on purpose: nothing to retry (--reprogram programs it)
  const auto drop = RowOf("drop1");
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->state, RowState::Failed);
  EXPECT_EQ(drop->advice, "The unit stopped answering while the image was being sent.");
  const auto ok = RowOf("ok2");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->state, RowState::Done);
  EXPECT_EQ(ok->before, "1.03");
  EXPECT_EQ(ok->after, "1.04");
  EXPECT_FALSE(ok->retry);

  // Every run was asked to leave an up-to-date unit alone; five history lines.
  for (const auto& line : RunsLog()) EXPECT_TRUE(line.ends_with(" 1")) << line;
  std::ifstream history(*settings_.run.historyFile);
  int lines = 0;
  for (std::string line; std::getline(history, line);) ++lines;
  EXPECT_EQ(lines, 5);
}

TEST_F(StationModelTest, OnlyTheTracesOfRunsThatDidNotSucceedAreKeptAndNamed) {
  const fs::path traces = folder_.Path() / "traces";
  settings_.tracesDir = traces.string();
  Plug("ok1");
  Plug("drop1");
  ASSERT_EQ(model_.Start(settings_).Reason(), "");
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 2; }));
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(traces)) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].filename().string().find("drop1"), std::string::npos) << kept[0];
  std::ifstream history(*settings_.run.historyFile);
  for (std::string line; std::getline(history, line);) {
    const auto record = nlohmann::json::parse(line);
    if (record["port"] == Port("drop1")) EXPECT_EQ(record["trace"], kept[0].string()) << line;
    else EXPECT_TRUE(record["trace"].is_null()) << line;
  }
}

TEST_F(StationModelTest, StartAfterStopLeavesFinishedLoggersAloneAndRunsOnlyNewOnes) {
  Plug("ok1");
  ASSERT_EQ(model_.Start(settings_).Reason(), "");
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 1; }));
  model_.Stop();
  ASSERT_EQ(model_.Start(settings_).Reason(), "");
  RunFor(300ms); // several looks at the bench
  EXPECT_EQ(model_.Counts().updated, 1);
  EXPECT_EQ(RunsLog().size(), 1u);
  const auto kept = RowOf("ok1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->state, RowState::Done);

  // A logger plugged in since gets its run; so does one plugged in again in place of the first.
  Plug("ok2");
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 2; }));
  EXPECT_EQ(finished_.back().port, Port("ok2"));
  model_.Stop();
  Unplug("ok1");
  Plug("ok1", "/dev/zero");
  ASSERT_EQ(model_.Start(settings_).Reason(), "");
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 3; }));
  EXPECT_EQ(finished_.back().port, Port("ok1"));
  EXPECT_EQ(model_.Counts().updated, 3);
}

TEST_F(StationModelTest, AnUnpluggedRunShowsAtOnceAndEndsUnplugged) {
  settings_.run.skipUpToDate = false; // --reprogram
  Plug("slow1");
  ASSERT_EQ(model_.Start(settings_).Reason(), "");
  ASSERT_TRUE(RunUntil([&] {
    const auto r = RowOf("slow1");
    return r && r->state == RowState::Updating && r->percent == 40;
  }));
  EXPECT_EQ(RunsLog(), (std::vector<std::string>{Port("slow1") + " 0"})); // --reprogram: no skipping
  Unplug("slow1");
  ASSERT_TRUE(RunUntil([&] { return !unplugged_.empty(); }));
  // The port is gone, the run not yet ended: the row says so now.
  const auto now = RowOf("slow1");
  ASSERT_TRUE(now);
  EXPECT_EQ(now->state, RowState::Unplugged);
  EXPECT_TRUE(now->running);
  EXPECT_EQ(model_.Counts().running, 1);

  model_.Stop(); // the stand-in only ends when cancelled
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 1; }));
  EXPECT_FALSE(finished_.front().running);
  EXPECT_EQ(finished_.front().state, RowState::Cancelled);
}

TEST_F(StationModelTest, AWaitIsAStateWithItsCountdown) {
  settings_.run.skipUpToDate = false; // --reprogram
  Plug("ok1");
  ASSERT_EQ(model_.Start(settings_).Reason(), "");
  std::optional<PortRow> waiting;
  // The stand-in goes on at once after its wait event; each event line is a call of its own, and
  // the rows are looked at after every call.
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& r : model_.Rows())
      if (r.state == RowState::Waiting) waiting = r;
    return waiting.has_value() || finished_.size() == 1;
  }));
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->waitText, "Waiting for the unit to restart");
  EXPECT_GE(waiting->waitSeconds, 24);
  EXPECT_LE(waiting->waitSeconds, 25);
}

TEST_F(StationModelTest, ARetriedLoggerCountsOnceByItsLastRunAndOnlyFailuresAreOfferedAgain) {
  Plug("drop1");
  Plug("ok1");
  Plug("same1");
  ASSERT_EQ(model_.Start(settings_).Reason(), "");
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 3; }));
  EXPECT_EQ(model_.Counts(), (StationCounts{.updated = 1, .failed = 1, .upToDate = 1}));
  EXPECT_TRUE(RowOf("drop1")->retry);
  EXPECT_FALSE(RowOf("ok1")->retry);
  EXPECT_FALSE(RowOf("same1")->retry);
  model_.Retry(Port("ok1")); // not offered: nothing happens
  model_.Retry(Port("same1"));
  RunFor(100ms);
  EXPECT_EQ(RunsLog().size(), 3u);

  // While the failed logger is retried it counts as running, not as failed; after it, once.
  model_.Retry(Port("drop1"));
  EXPECT_EQ(model_.Counts(), (StationCounts{.updated = 1, .running = 1, .upToDate = 1}));
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 4; }));
  EXPECT_EQ(model_.Counts(), (StationCounts{.updated = 1, .failed = 1, .upToDate = 1}));
  model_.Retry(Port("drop1"));
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 5; }));
  EXPECT_EQ(model_.Counts().failed, 1);
  EXPECT_EQ(model_.FirstFailure(), 100);

  // A new logger on the port counts apart from the one before it.
  Unplug("drop1");
  ASSERT_TRUE(RunUntil([&] { return !unplugged_.empty(); }));
  Plug("drop1", "/dev/zero");
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 6; }));
  EXPECT_EQ(model_.Counts().failed, 2);
}

TEST_F(StationModelTest, KeptRowsStayMarkedWhenTheirLoggerGoesUntilTheNextLoggerOrClear) {
  settings_.keepRows = true;
  Plug("drop1");
  Plug("ok1");
  Plug("ok2");
  ASSERT_EQ(model_.Start(settings_).Reason(), "");
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 3; }));
  Unplug("drop1");
  Unplug("ok1");
  ASSERT_TRUE(RunUntil([&] { return unplugged_.size() == 2; }));
  // In their places, marked as gone, with nothing to retry.
  std::vector<std::string> order;
  for (const auto& r : model_.Rows()) order.push_back(fs::path(r.port).filename().string() + (r.present ? "" : "-"));
  EXPECT_EQ(order, (std::vector<std::string>{"drop1-", "ok1-", "ok2"}));
  EXPECT_FALSE(RowOf("drop1")->retry);
  EXPECT_EQ(RowOf("drop1")->state, RowState::Failed);

  // A new logger takes its port's row; Clear drops the rest of the gone ones, not the present one.
  Plug("ok1", "/dev/zero");
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 4; }));
  EXPECT_TRUE(RowOf("ok1")->present);
  model_.ClearUnplugged();
  order.clear();
  for (const auto& r : model_.Rows()) order.push_back(fs::path(r.port).filename().string());
  EXPECT_EQ(order, (std::vector<std::string>{"ok1", "ok2"}));
  EXPECT_EQ(model_.Counts(), (StationCounts{.updated = 3, .failed = 1}));
}

TEST_F(StationModelTest, OneRunIsCancelledOnItsOwn) {
  settings_.run.skipUpToDate = false; // --reprogram
  Plug("slow1");
  Plug("slow2");
  ASSERT_EQ(model_.Start(settings_).Reason(), "");
  ASSERT_TRUE(RunUntil([&] {
    const auto a = RowOf("slow1");
    const auto b = RowOf("slow2");
    return a && b && a->percent == 40 && b->percent == 40;
  }));
  model_.Cancel(Port("slow1"));
  EXPECT_TRUE(RowOf("slow1")->cancelling);
  EXPECT_FALSE(RowOf("slow2")->cancelling);
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 1; }));
  EXPECT_EQ(finished_[0].port, Port("slow1"));
  EXPECT_EQ(finished_[0].state, RowState::Cancelled);
  EXPECT_EQ(finished_[0].stage, RunStage::Transfer); // for the question a front asks first
  EXPECT_TRUE(RowOf("slow1")->retry);
  EXPECT_EQ(model_.Running(), 1u);
  model_.Stop();
  ASSERT_TRUE(RunUntil([&] { return finished_.size() == 2; }));
}

} // namespace
} // namespace zol::runs
