// The command line's own output in a real terminal of 80x24 (tmux; see Tmux.h): a batch's summary
// keeps within the terminal's width, and a run whose report goes into a pipe writes only some of
// its progress lines while its event stream keeps every one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/Tmux.h"
#include "support/FindProgram.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The command line run in the pane with the folder's environment, bounded so that a test killed
// outright leaves nothing running in a tmux server of its own.
std::string CliCommand(const TestFolder& folder, const std::vector<std::string>& args) {
  std::string command = "timeout --foreground 300 env";
  for (const auto& e : folder.CliEnv()) command.append(" ").append(ShellQuoted(e));
  command.append(" ").append(ShellQuoted(ZOL_CLI_PATH));
  for (const auto& a : args) command.append(" ").append(ShellQuoted(a));
  return command;
}

std::vector<int> ProgressValues(const std::vector<std::string>& lines) {
  std::vector<int> values;
  for (const auto& l : lines)
    if (const auto at = l.find("Progress "); at != std::string::npos) values.push_back(std::stoi(l.substr(at + 9)));
  return values;
}

// Every line of a WLAN transfer's progress in a file or pipe: its first, one per tenth, its last.
const std::vector<int> cPipedProgress = {1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 99};

TEST(CliTerminal, TheBatchSummaryFitsEightyColumnsWithItsAdviceUnderEachRow) {
  const std::string program = FindProgram("tmux");
  if (program.empty()) GTEST_SKIP() << "tmux is not installed";
  TestFolder folder("zol-batch-tty");
  // Three loggers on one hub, by paths as long as the system's by-path names: an update, a logger
  // without update and a unit without update, each with its long text and sentence.
  const fs::path hub = folder.Path() / "by-path";
  fs::create_directories(hub);
  const std::vector<std::string> ports = {(hub / "pci-0000:00:14.0-usb-0:1.2.3:1.0-port0").string(),
                                          (hub / "pci-0000:00:14.0-usb-0:1.2.4:1.0-port0").string(),
                                          (hub / "pci-0000:00:14.0-usb-0:1.2.5:1.0-port0").string()};
  SimProcess wlan({"--unit", "wlan", "--no-pace", "--link", ports[0]});
  SimProcess noUpdate({"--no-pace", "--logger-class", "26136", "--link", ports[1]});
  SimProcess noImage({"--unit", "wlan", "--no-pace", "--update-class", "26152", "--link", ports[2]});
  const std::string history = (folder.Path() / "history.jsonl").string();

  const Tmux tmux(program, folder.Path() / "tmux.socket");
  std::vector<std::string> args{"--history", history};
  for (const auto& p : ports) args.insert(args.end(), {"--port", p});
  const std::string command = CliCommand(folder, args) + "; echo BATCH-ENDED $?; sleep 20";
  ASSERT_EQ(tmux.Run({"new-session", "-d", "-s", "s", "-x", "80", "-y", "24", command}), 0);
  const auto ended =
      tmux.WaitForScreen([](const std::vector<std::string>& s) { return LineWith(s, "BATCH-ENDED") >= 0; }, 240s, true);
  ASSERT_TRUE(ended) << Dump(tmux.Screen(true));
  const std::vector<std::string>& screen = *ended;
  EXPECT_GE(LineWith(screen, "BATCH-ENDED 40"), 0) << Dump(screen);

  // The summary: from its header to the shell's line after it.
  int header = -1;
  for (int i = static_cast<int>(screen.size()) - 1; i >= 0 && header < 0; --i)
    if (screen[static_cast<std::size_t>(i)].starts_with("Port ")) header = i;
  ASSERT_GE(header, 0) << Dump(screen);
  const std::vector<std::string> table(screen.begin() + header, screen.begin() + LineWith(screen, "BATCH-ENDED"));
  EXPECT_TRUE(Fits(table, 79)) << Dump(table);
  EXPECT_TRUE(table[0].ends_with(" Duration")) << Dump(table);

  // One row per port in the order given, each cut to fit (ports in the middle, texts at their
  // end), with its sentence on indented lines under it: joined again, the advice of its history line.
  std::map<std::string, std::string> advice;
  std::ifstream in(history);
  for (std::string line; std::getline(in, line);) {
    const auto record = nlohmann::json::parse(line);
    advice[record.value("port", "")] = record.value("advice", "");
  }
  const std::vector<std::string> results = {"  ok  ", "  failed (40)  ", "  failed (47)  "};
  std::vector<std::string> rows;
  std::size_t at = 1;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    SCOPED_TRACE(ports[i]);
    ASSERT_LT(at, table.size()) << Dump(table);
    const std::string& row = rows.emplace_back(table[at++]);
    const std::string end = ports[i].substr(ports[i].size() - 15); // "1.2.3:1.0-port0"
    EXPECT_TRUE(row.starts_with(ports[i].substr(0, 5)) && row.find("…") < row.find(end + "  ")) << row;
    EXPECT_NE(row.find(results[i]), std::string::npos) << row;
    EXPECT_TRUE(row.ends_with(" s")) << row;
    std::string sentence;
    while (at < table.size() && table[at].starts_with("  "))
      sentence += (sentence.empty() ? "" : " ") + table[at++].substr(2);
    EXPECT_EQ(sentence, "What now: " + advice[ports[i]]) << Dump(table);
  }
  EXPECT_EQ(at, table.size()) << Dump(table);
  // A text that does not fit ends in an ellipsis.
  ASSERT_EQ(rows.size(), ports.size());
  EXPECT_NE(rows[1].find("  Aborted because no"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find("…  "), std::string::npos) << rows[1];
}

TEST(CliTerminal, APipedReportHasTheFirstProgressLineOnePerTenthAndTheLast) {
  const std::string program = FindProgram("tmux");
  if (program.empty()) GTEST_SKIP() << "tmux is not installed";
  TestFolder folder("zol-piped-tty");
  SimProcess first({"--unit", "wlan", "--no-pace", "--link", (folder.Path() / "logger1").string()});
  SimProcess second({"--unit", "wlan", "--no-pace", "--link", (folder.Path() / "logger2").string()});
  const fs::path report = folder.Path() / "report.txt";

  // A run whose report goes through a pipe to the pane, then a run with --json whose events are
  // counted and whose report goes to a file.
  const Tmux tmux(program, folder.Path() / "tmux.socket");
  const std::string command =
      CliCommand(folder, {"--port", (folder.Path() / "logger1").string()}) + " | cat; echo PIPED-ENDED; " +
      CliCommand(folder, {"--port", (folder.Path() / "logger2").string(), "--json"}) + " 2>" +
      ShellQuoted(report.string()) + " | grep -c '\"event\":\"progress\"'; echo JSON-ENDED; sleep 20";
  ASSERT_EQ(tmux.Run({"new-session", "-d", "-s", "s", "-x", "80", "-y", "24", command}), 0);
  const auto ended =
      tmux.WaitForScreen([](const std::vector<std::string>& s) { return LineWith(s, "JSON-ENDED") >= 0; }, 240s, true);
  ASSERT_TRUE(ended) << Dump(tmux.Screen(true));
  const std::vector<std::string>& screen = *ended;

  const int piped = LineWith(screen, "PIPED-ENDED");
  ASSERT_GE(piped, 0) << Dump(screen);
  const std::vector<std::string> pipedLines(screen.begin(), screen.begin() + piped);
  EXPECT_GE(LineWith(pipedLines, "succesfully completed."), 0) << Dump(screen);
  EXPECT_EQ(ProgressValues(pipedLines), cPipedProgress) << Dump(screen);

  // The event stream keeps every progress event (1 to 99 %); its report file only some lines.
  const int json = LineWith(screen, "JSON-ENDED");
  ASSERT_EQ(json, piped + 2) << Dump(screen);
  EXPECT_EQ(screen[static_cast<std::size_t>(piped + 1)], "99") << Dump(screen);
  std::vector<std::string> reportLines;
  std::ifstream in(report);
  for (std::string line; std::getline(in, line);) reportLines.push_back(line);
  EXPECT_EQ(ProgressValues(reportLines), cPipedProgress) << Dump(reportLines);
}

} // namespace
} // namespace zol::test
