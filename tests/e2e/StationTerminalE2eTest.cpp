// The station in a real terminal: tmux gives it a pseudo-terminal of 80x24, and what the terminal
// shows is read back with capture-pane (wrapped lines joined, so a line wider than the terminal
// shows as one). Simulated loggers are plugged into a bench folder; the live table must fit the
// width, keep each row's port, state and time, come in natural order, and be drawn anew without
// leftovers when the terminal gets narrower. During the transfer a row says "Updating" beside its
// bar, not the unit's identity line that the report shows then.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/ChildProcess.h"
#include "e2e/Tmux.h"
#include "support/FindProgram.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The live block: the title with the counts, the header and the rows (the result lines above it
// stay as they were written and wrap as the terminal wraps them).
std::vector<std::string> Block(const std::vector<std::string>& screen) {
  const int header = LineWith(screen, "Port ");
  if (header < 1) return {};
  return {screen.begin() + header - 1, screen.end()};
}

bool HasElapsed(const std::string& line) {
  static const std::regex elapsed(".*  [0-9]+\\.[0-9] s  .*");
  return std::regex_match(line, elapsed);
}

int CountWith(const std::vector<std::string>& screen, const std::string& text) {
  int n = 0;
  for (const auto& l : screen) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

TEST(StationTerminal, TheLiveTableFitsEightyColumnsAndARedrawAfterAResize) {
  const std::string program = FindProgram("tmux");
  if (program.empty()) GTEST_SKIP() << "tmux is not installed";
  TestFolder folder("zol-station-tty");
  // Short paths, so that the rows have room for their columns at 80.
  const fs::path bench = folder.Path() / "b";
  fs::create_directories(bench);
  const Tmux tmux(program, folder.Path() / "tmux.socket");
  // Appended piece by piece: " " + text makes GCC 12 warn of overlapping copies.
  // Bounded, so that a test killed outright leaves no station running in a tmux server of its own.
  std::string command = "timeout --foreground 300 env";
  for (const auto& e : folder.CliEnv()) command.append(" ").append(ShellQuoted(e));
  command.append(" ").append(ShellQuoted(ZOL_CLI_PATH)).append(" --watch --port ");
  command.append(ShellQuoted((bench / "logger*").string())).append("; echo STATION-ENDED; sleep 20");
  ASSERT_EQ(tmux.Run({"new-session", "-d", "-s", "s", "-x", "80", "-y", "24", command}), 0);

  // A paced WLAN update that takes its time, and beside it a logger without update (it fails at
  // once) on a port that sorts after it by number.
  SimProcess wlan({"--unit", "wlan", "--pace", "--link", (bench / "logger2").string()});
  SimProcess unknown({"--no-pace", "--logger-class", "26136", "--link", (bench / "logger10").string()});

  const auto updating = tmux.WaitForScreen(
      [](const std::vector<std::string>& s) {
        const int row = LineWith(s, "logger2 ");
        return row >= 0 && s[static_cast<std::size_t>(row)].find('%') != std::string::npos &&
               LineWith(s, "failed (40)") >= 0;
      },
      120s);
  ASSERT_TRUE(updating) << Dump(tmux.Screen());
  const std::vector<std::string> screen = Block(*updating);
  EXPECT_TRUE(Fits(screen, 80)) << Dump(*updating);
  // The table: a header, then logger2 before logger10, each with its state and time.
  const int header = LineWith(screen, "Port");
  ASSERT_GE(header, 0) << Dump(screen);
  const int row2 = LineWith(screen, "logger2 ");
  int row10 = -1;
  for (int i = header; i < static_cast<int>(screen.size()); ++i)
    if (screen[static_cast<std::size_t>(i)].find("logger10") != std::string::npos) row10 = i;
  ASSERT_GT(row2, header) << Dump(screen);
  ASSERT_GT(row10, row2) << Dump(screen);
  for (int row : {row2, row10}) {
    const std::string& l = screen[static_cast<std::size_t>(row)];
    EXPECT_TRUE(HasElapsed(l)) << "no elapsed time: " << l;
  }
  EXPECT_NE(screen[static_cast<std::size_t>(row10)].find("failed (40)"), std::string::npos) << Dump(screen);
  // The transfer's state: the bar and "Updating"; the unit's identity line ("CL26153 PF18 ...")
  // that came last in its report is no state.
  static const std::regex updatingState(".*\\[[#.]{20}\\] +[0-9]+%  Updating$");
  EXPECT_TRUE(std::regex_match(screen[static_cast<std::size_t>(row2)], updatingState)) << Dump(screen);
  EXPECT_EQ(CountWith(screen, "CL26153"), 0) << Dump(screen);
  if (const char* dir = std::getenv("ZOL_STATION_SCREEN")) {
    std::ofstream out(fs::path(dir) / "station-80x24.txt");
    for (const auto& l : *updating) out << l << '\n';
  }

  // Narrower: the next drawing fits the new width, and the old one left nothing behind.
  ASSERT_EQ(tmux.Run({"resize-window", "-t", "s", "-x", "60"}), 0);
  const auto narrow = tmux.WaitForScreen(
      [](const std::vector<std::string>& s) { return LineWith(s, "logger2 ") >= 0 && Fits(Block(s), 60); }, 30s);
  ASSERT_TRUE(narrow) << Dump(tmux.Screen());
  EXPECT_EQ(CountWith(*narrow, "Port "), 1) << Dump(*narrow);
  EXPECT_EQ(CountWith(*narrow, "logger2 "), 1) << Dump(*narrow);
  EXPECT_EQ(CountWith(*narrow, " running."), 1) << Dump(*narrow);

  // Ctrl-C ends it with the summary.
  ASSERT_EQ(tmux.Run({"send-keys", "-t", "s", "C-c"}), 0);
  const auto ended =
      tmux.WaitForScreen([](const std::vector<std::string>& s) { return LineWith(s, "STATION-ENDED") >= 0; }, 120s);
  ASSERT_TRUE(ended) << Dump(tmux.Screen());
  EXPECT_GE(LineWith(*ended, "Station ended. 2 runs: 0 succeeded, 1 failed, 1 cancelled."), 0) << Dump(*ended);
}

} // namespace
} // namespace zol::test
