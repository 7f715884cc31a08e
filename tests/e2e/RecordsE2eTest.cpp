// Every run leaves one true record, whatever happens to it or to its parent: a batch whose run is
// killed writes that run's line itself and still sums up every port; a station killed outright
// leaves each of its runs to end as cancelled with its own line and no folder of its own behind; a
// temporary folder that is full changes no record; a logger unplugged during its transfer (also one
// plugged in again before its run ended) is said to be so in the result and in the history, with
// the words for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "platform/UniqueFd.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"
#include "support/Workspace.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
  text << in.rdbuf();
  return text.str();
}

std::vector<json> HistoryLines(const std::string& file) {
  std::vector<json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line, nullptr, false));
  return lines;
}

// The history lines by port; a port with a second line is a failure.
std::map<std::string, json> HistoryByPort(const std::string& file) {
  std::map<std::string, json> byPort;
  for (const auto& h : HistoryLines(file)) {
    const std::string port = h.is_object() ? h.value("port", "") : "";
    EXPECT_TRUE(byPort.emplace(port, h).second) << "second line for \"" << port << "\": " << h;
  }
  return byPort;
}

// The last line of text that starts with the port and a blank: its row of the summary table.
std::string SummaryRow(const std::string& text, const std::string& port) {
  std::string row;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(port + " ")) row = line;
  return row;
}

// Waits for an event of the stream (--json) that satisfies pred.
std::optional<json> WaitForEvent(ChildProcess& cli, const std::function<bool(const json&)>& pred,
                                 std::chrono::milliseconds timeout) {
  const auto line = cli.WaitForLine(
      [&](const std::string& l) {
        const json e = json::parse(l, nullptr, false);
        return e.is_object() && pred(e);
      },
      timeout);
  if (!line) return std::nullopt;
  return json::parse(*line);
}

// Waits until the event stream has shown progress on every one of the ports.
bool TransfersUnderWay(ChildProcess& cli, const std::set<std::string>& ports) {
  std::set<std::string> transferring;
  return WaitForEvent(
             cli,
             [&](const json& e) {
               if (e.value("event", "") == "progress" && ports.contains(e.value("port", "")))
                 transferring.insert(e.value("port", ""));
               return transferring == ports;
             },
             300s)
      .has_value();
}

std::vector<std::string> CommandLine(pid_t pid) {
  std::vector<std::string> args;
  std::istringstream in(ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline"));
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

bool HoldsPort(const std::vector<std::string>& args, const std::string& port) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--port" && args[i + 1] == port) return true;
  return false;
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
    std::istringstream in(ReadSmallFile(task.path() / "children"));
    for (pid_t pid = 0; in >> pid;) children.push_back(pid);
  }
  return children;
}

// The child of parent whose command line gives it this port.
std::optional<pid_t> ChildOnPort(pid_t parent, const std::string& port) {
  for (pid_t pid : ChildrenOf(parent))
    if (HoldsPort(CommandLine(pid), port)) return pid;
  return std::nullopt;
}

// The run of the updater on a port, found by its pid once: it still runs while that pid has a
// command line for the port (a process that ended has none, not even as a zombie, and a new process
// that got the pid would have another). Killed when the test leaves it running.
class RunProcess {
public:
  RunProcess(pid_t pid, std::string port) : pid_(pid), port_(std::move(port)) {}
  ~RunProcess() {
    if (Running()) ::kill(pid_, SIGKILL);
  }
  RunProcess(const RunProcess&) = delete;
  RunProcess& operator=(const RunProcess&) = delete;

  bool Running() const { return HoldsPort(CommandLine(pid_), port_); }
  bool WaitGone(std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    return !Running();
  }

private:
  pid_t pid_;
  std::string port_;
};

// A batch over two loggers whose first run is killed during its transfer (a crash, the OOM
// killer): the batch goes on to its end, writes the dead run's line itself (no result code, exit
// status 1 as for any run without a result, never the signal's 137), lists both ports in its
// summary and ends with that run's status.
TEST(RecordsE2e, ABatchWhoseRunIsKilledRecordsEveryPortOnce) {
  Workspace ws;
  SimProcess killed({"--unit", "wlan", "--pace"});
  SimProcess other({"--unit", "wlan", "--no-pace"});
  ChildProcess cli({ZOL_CLI_PATH, "--port", killed.Port(), "--port", other.Port(), "--history", ws.History(), "--json"},
                   ws.Env());
  ASSERT_TRUE(TransfersUnderWay(cli, {killed.Port()})) << cli.Dump();
  const auto run = ChildOnPort(cli.Pid(), killed.Port());
  ASSERT_TRUE(run) << "no child of the batch runs " << killed.Port();
  ASSERT_EQ(::kill(*run, SIGKILL), 0);
  ASSERT_EQ(cli.Wait(300s), 1) << cli.Dump();

  auto history = HistoryByPort(ws.History());
  ASSERT_EQ(history.size(), 2u) << ReadSmallFile(ws.History());
  json& dead = history.at(killed.Port());
  EXPECT_TRUE(dead["result_code"].is_null()) << dead;
  EXPECT_EQ(dead["exit_status"], 1) << dead;
  EXPECT_EQ(dead["port"], killed.Port());
  EXPECT_EQ(dead["stage"], "transfer") << dead; // its events had reached the transfer
  EXPECT_NE(dead.value("advice", "").find("may be incomplete"), std::string::npos) << dead;
  EXPECT_EQ(history.at(other.Port())["result_code"], 0) << history.at(other.Port());

  // The summary (on standard error with --json) has a row for each port.
  EXPECT_NE(SummaryRow(cli.Stderr(), killed.Port()).find("  failed (1)  "), std::string::npos) << cli.Stderr();
  EXPECT_NE(SummaryRow(cli.Stderr(), other.Port()).find("  ok  "), std::string::npos) << cli.Stderr();
  EXPECT_EQ(ws.TempEntries(), std::vector<std::string>{});
}

// A station killed outright during two transfers: each run gets SIGTERM from the system as its
// parent dies, ends as cancelled and writes its own line, so the history holds exactly one line per
// run; nothing of the station is left in the temporary folder.
TEST(RecordsE2e, AKilledStationLeavesEachRunItsOwnCancelledLine) {
  Workspace ws;
  const fs::path bench = ws.Path() / "bench";
  fs::create_directories(bench);
  const std::vector<std::string> ports = {(bench / "logger1").string(), (bench / "logger2").string()};
  SimProcess first({"--unit", "wlan", "--pace", "--link", ports[0]});
  SimProcess second({"--unit", "wlan", "--pace", "--link", ports[1]});
  ChildProcess station(
      {ZOL_CLI_PATH, "--watch", "--port", (bench / "logger*").string(), "--history", ws.History(), "--json"}, ws.Env());
  ASSERT_TRUE(TransfersUnderWay(station, {ports[0], ports[1]})) << station.Dump();

  std::vector<std::unique_ptr<RunProcess>> runs;
  for (const auto& port : ports) {
    const auto pid = ChildOnPort(station.Pid(), port);
    ASSERT_TRUE(pid) << "no child of the station runs " << port;
    runs.push_back(std::make_unique<RunProcess>(*pid, port));
  }
  station.Signal(SIGKILL);
  ASSERT_EQ(station.Wait(30s), 128 + SIGKILL);
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_TRUE(runs[i]->WaitGone(120s)) << ports[i] << " still runs";

  auto history = HistoryByPort(ws.History());
  ASSERT_EQ(history.size(), 2u) << ReadSmallFile(ws.History());
  std::set<int> ids;
  for (const auto& port : ports) {
    json& h = history.at(port);
    EXPECT_EQ(h["result_code"], 20) << h;
    EXPECT_EQ(h["result_text"], "Process cancelled!") << h;
    EXPECT_EQ(h["stage"], "transfer") << h;
    ids.insert(h.value("run", 0));
  }
  EXPECT_EQ(ids, (std::set<int>{1, 2}));
  EXPECT_EQ(first.Report().value("programmed", true), false);
  EXPECT_EQ(second.Report().value("programmed", true), false);
  for (const auto& name : ws.TempEntries()) EXPECT_FALSE(name.starts_with("zol-station-")) << name;
}

// The temporary folder on a small file system with no byte left (mounting needs root): a station's
// and a batch's successful runs are recorded as such, since the records go straight to the history
// file.
TEST(RecordsE2e, AFullTemporaryFolderChangesNoRecord) {
  TestFolder folder("zol-records");
  const fs::path temp = folder.Path() / "tmp";
  fs::create_directories(temp);
  if (::mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    const std::string why = std::strerror(errno);
    GTEST_SKIP() << "cannot mount a small tmpfs for the full temporary folder (" << why << "); needs root";
  }
  struct Unmount {
    const fs::path& dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{temp};
  {
    const platform::UniqueFd fill(::open((temp / "fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fill);
    const std::string block(4096, 'f');
    while (::write(fill.Get(), block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
  }
  std::vector<std::string> env = folder.CliEnv();
  env.push_back("TMPDIR=" + temp.string());

  // A station with one logger on its bench.
  const fs::path bench = folder.Path() / "bench";
  fs::create_directories(bench);
  const std::string history = (folder.Path() / "station.jsonl").string();
  {
    SimProcess logger({"--unit", "wlan", "--no-pace", "--link", (bench / "logger1").string()});
    ChildProcess station(
        {ZOL_CLI_PATH, "--watch", "--port", (bench / "logger*").string(), "--history", history, "--json"}, env);
    ASSERT_TRUE(WaitForEvent(
        station, [](const json& e) { return e.value("event", "") == "result"; }, 300s))
        << station.Dump();
    station.Signal(SIGINT);
    ASSERT_EQ(station.Wait(60s), 0) << station.Dump();
  }
  auto stationLines = HistoryLines(history);
  ASSERT_EQ(stationLines.size(), 1u) << ReadSmallFile(history);
  EXPECT_EQ(stationLines[0]["result_code"], 0) << stationLines[0];

  // A batch of two.
  const std::string batchHistory = (folder.Path() / "batch.jsonl").string();
  SimProcess a({"--unit", "wlan", "--no-pace"});
  SimProcess b({"--unit", "wlan", "--no-pace"});
  ChildProcess batch({ZOL_CLI_PATH, "--port", a.Port(), "--port", b.Port(), "--history", batchHistory}, env);
  ASSERT_EQ(batch.Wait(300s), 0) << batch.Dump();
  auto batchLines = HistoryByPort(batchHistory);
  ASSERT_EQ(batchLines.size(), 2u) << ReadSmallFile(batchHistory);
  for (auto& [port, h] : batchLines) EXPECT_EQ(h["result_code"], 0) << h;
}

// A single run whose logger is unplugged while its image goes over the line: the result and the
// history line say it was unplugged, and the words ask to plug it in again (a logger that is gone
// cannot be kept connected).
TEST(RecordsE2e, ALoggerUnpluggedDuringItsTransferIsRecordedAsUnplugged) {
  Workspace ws;
  const std::string link = (ws.Path() / "logger").string();
  const std::string control = (ws.Path() / "logger.control").string();
  SimProcess sim({"--unit", "wlan", "--pace", "--link", link, "--control", control});
  ChildProcess cli({ZOL_CLI_PATH, "--port", link, "--json", "--history", ws.History()}, ws.Env());
  ASSERT_TRUE(TransfersUnderWay(cli, {link})) << cli.Dump();
  SendControl(control, "unplug");
  const auto status = cli.Wait(300s);
  ASSERT_TRUE(status) << cli.Dump();
  EXPECT_NE(*status, 0);
  EXPECT_NE(*status, 20);

  auto result = WaitForEvent(
      cli, [](const json& e) { return e.value("event", "") == "result"; }, 1s);
  ASSERT_TRUE(result) << cli.Dump();
  EXPECT_EQ((*result)["unplugged"], true) << *result;
  EXPECT_EQ((*result)["stage"], "transfer") << *result;
  EXPECT_EQ((*result)["recorded"], true) << *result;
  const std::string advice = result->value("advice", "");
  EXPECT_NE(advice.find("plug the logger in again"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("keep the logger connected"), std::string::npos) << advice;

  auto history = HistoryLines(ws.History());
  ASSERT_EQ(history.size(), 1u) << ReadSmallFile(ws.History());
  EXPECT_EQ(history[0]["unplugged"], true) << history[0];
  EXPECT_EQ(history[0]["stage"], "transfer") << history[0];
  EXPECT_EQ(history[0]["advice"], advice) << history[0];
}

// A station's logger unplugged during its transfer and plugged in again before the run has ended:
// the watch saw it go, and the run's own line says so too (its port is another device by its end),
// so the station's row and the history tell the same.
TEST(RecordsE2e, AStationRunWhoseLoggerIsPluggedInAgainIsRecordedAsUnplugged) {
  Workspace ws;
  const fs::path bench = ws.Path() / "bench";
  fs::create_directories(bench);
  const std::string port = (bench / "logger1").string();
  const std::string control = (ws.Path() / "logger1.control").string();
  SimProcess logger({"--unit", "wlan", "--pace", "--link", port, "--control", control});
  ChildProcess station(
      {ZOL_CLI_PATH, "--watch", "--port", (bench / "logger*").string(), "--history", ws.History(), "--json"}, ws.Env());
  ASSERT_TRUE(TransfersUnderWay(station, {port})) << station.Dump();
  SendControl(control, "unplug");
  const auto deadline = Clock::now() + 60s;
  while (station.Stderr().find(port + "  unplugged during its run") == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(station.Stderr().find(port + "  unplugged during its run"), std::string::npos) << station.Dump();
  SendControl(control, "plug");
  auto result = WaitForEvent(
      station, [](const json& e) { return e.value("event", "") == "result" && e.value("run", 0) == 1; }, 300s);
  ASSERT_TRUE(result) << station.Dump();
  EXPECT_EQ((*result)["unplugged"], true) << *result;
  station.Signal(SIGINT);
  ASSERT_TRUE(station.Wait(120s)) << station.Dump();

  auto history = HistoryLines(ws.History());
  ASSERT_FALSE(history.empty());
  json& first = history.front();
  EXPECT_EQ(first["run"], 1) << first;
  EXPECT_EQ(first["unplugged"], true) << first;
  EXPECT_EQ(first["stage"], "transfer") << first;
  EXPECT_NE(first.value("advice", "").find("plug the logger in again"), std::string::npos) << first;
  EXPECT_NE(station.Stderr().find(port + "  run 1  unplugged  "), std::string::npos) << station.Dump();
}

} // namespace
} // namespace zol::test
