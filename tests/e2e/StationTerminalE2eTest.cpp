// The station in a real terminal: tmux gives it a pseudo-terminal of 80x24, and what the terminal
// shows is read back with capture-pane (wrapped lines joined, so a line wider than the terminal
// shows as one). Simulated loggers are plugged into a bench folder; the live table must fit the
// width, keep each row's port, state and time, come in natural order, and be drawn anew without
// leftovers when the terminal gets narrower.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "support/FindProgram.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Columns a line takes: UTF-8 code points (the table's texts hold no wide letters).
std::size_t Columns(const std::string& line) {
  std::size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A tmux server of the test's own (its own socket), ended with the test.
class Tmux {
public:
  Tmux(std::string program, fs::path socket) : program_(std::move(program)), socket_(std::move(socket)) {}
  ~Tmux() { Run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  int Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{program_, "-S", socket_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p(argv);
    return p.Wait(20s).value_or(-1);
  }
  // The pane as the terminal shows it, wrapped lines joined.
  std::vector<std::string> Screen() const {
    ChildProcess p({program_, "-S", socket_.string(), "capture-pane", "-p", "-J", "-t", "s"});
    p.Wait(20s);
    std::vector<std::string> lines = p.Lines();
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
    for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
    return lines;
  }
  std::optional<std::vector<std::string>>
  WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& pred,
                std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      auto screen = Screen();
      if (pred(screen)) return screen;
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

private:
  std::string program_;
  fs::path socket_;
};

std::string Dump(const std::vector<std::string>& screen) {
  std::string text;
  for (const auto& l : screen) text += "|" + l + "\n";
  return text;
}

// Index of the first line containing text, or -1.
int LineWith(const std::vector<std::string>& screen, const std::string& text) {
  for (std::size_t i = 0; i < screen.size(); ++i)
    if (screen[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// The live block: the title with the counts, the header and the rows (the result lines above it
// stay as they were written and wrap as the terminal wraps them).
std::vector<std::string> Block(const std::vector<std::string>& screen) {
  const int header = LineWith(screen, "Port ");
  if (header < 1) return {};
  return {screen.begin() + header - 1, screen.end()};
}

bool Fits(const std::vector<std::string>& lines, std::size_t width) {
  for (const auto& l : lines)
    if (Columns(l) > width) return false;
  return !lines.empty();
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
  for (const auto& e : folder.CliEnv()) command.append(" ").append(Quoted(e));
  command.append(" ").append(Quoted(ZOL_CLI_PATH)).append(" --watch --port ");
  command.append(Quoted((bench / "logger*").string())).append("; echo STATION-ENDED; sleep 20");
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
