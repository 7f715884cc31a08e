// The block redrawn in place: how far it goes back up, and on a real terminal (tmux) that a
// narrower or wider terminal shows the new block and nothing of the old one.
#include "cli/LiveBlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "support/FindProgram.h"
#include "support/TestFolder.h"

namespace zol::cli {
namespace {

using namespace std::chrono_literals;

TEST(LiveBlock, GoesUpByTheRowsTheLinesTakeAtTheWidthOfTheRedraw) {
  std::size_t width = 40;
  std::ostringstream out;
  LiveBlock block(out, [&width] { return width; });
  // 30 columns in 36 bytes, and a line exactly as wide as a narrower terminal.
  const std::string utf8 = "\xC3\xA4\xC3\xB6\xC3\xBC" + std::string(27, '=');
  block.Draw({"title", utf8, std::string(20, '#')});
  EXPECT_EQ(out.str().find("\x1b[3A"), std::string::npos) << "nothing to go back over at first";

  struct Case {
    std::size_t width;
    std::string up; // back to the block's first line
  };
  const Case cases[] = {
      {40, "\x1b[3A\r\x1b[2K\x1b[B\x1b[2K\x1b[B\x1b[2K\x1b[B\x1b[3A\r"}, // one row per line, each blanked
      {20, "\x1b[4A\r"}, // the 30 columns wrapped into two rows; bytes would make it five
      {10, "\x1b[6A\r"}, // 1 + 3 + 2
  };
  for (const auto& c : cases) {
    width = c.width;
    out.str("");
    block.Draw({"title", utf8, std::string(20, '#')});
    EXPECT_TRUE(out.str().starts_with(c.up)) << c.width << ": " << out.str();
  }
  // A line that ends at the right edge keeps its last character: no erase to the end of the line
  // from there.
  EXPECT_NE(out.str().find(std::string(20, '#') + "\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("title\x1b[K\n"), std::string::npos) << out.str();

  // Above goes back over the block as well, and after Leave the block stays.
  out.str("");
  block.Above("result");
  EXPECT_TRUE(out.str().starts_with("\x1b[6A\r")) << out.str();
  EXPECT_NE(out.str().find("\x1b[6A\rresult\x1b[K\n\rtitle"), std::string::npos) << out.str();
  block.Leave();
  out.str("");
  block.Draw({"next"});
  EXPECT_TRUE(out.str().starts_with("\rnext")) << out.str();
}

// A tmux server of the test's own, with one window of one pane running the probe; the server is
// killed when the test ends.
class Tmux {
public:
  Tmux(std::string tmux, std::filesystem::path socket) : tmux_(std::move(tmux)), socket_(std::move(socket)) {}
  ~Tmux() { Run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Runs a tmux command; its standard output lines, or none when it failed.
  std::optional<std::vector<std::string>> Run(std::vector<std::string> args) const {
    std::vector<std::string> argv{tmux_, "-S", socket_.string(), "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ChildProcess child(argv, {"TERM=xterm"});
    const auto status = child.Wait(10s);
    if (status != 0) return std::nullopt;
    return child.Lines();
  }
  std::string Format(const std::string& format) const {
    const auto lines = Run({"display-message", "-p", "-t", "probe", format});
    return lines && !lines->empty() ? lines->front() : std::string();
  }
  // Every row of the pane, the lines scrolled away first, with the empty rows at the end dropped.
  std::vector<std::string> Rows() const {
    auto rows = Run({"capture-pane", "-p", "-t", "probe", "-S", "-"}).value_or(std::vector<std::string>{});
    while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos) rows.pop_back();
    return rows;
  }

private:
  std::string tmux_;
  std::filesystem::path socket_;
};

// The command pipe of the probe, open for reading and writing so that neither end waits for the other.
class CommandPipe {
public:
  explicit CommandPipe(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~CommandPipe() {
    if (fd_ >= 0) ::close(fd_);
  }
  CommandPipe(const CommandPipe&) = delete;
  CommandPipe& operator=(const CommandPipe&) = delete;
  bool Open() const { return fd_ >= 0; }
  bool Send(const std::string& command) const {
    const std::string line = command + "\n";
    return ::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

private:
  int fd_ = -1;
};

TEST(LiveBlock, AResizedTerminalShowsTheNewBlockAndNothingOfTheOld) {
  const std::string tmux = test::FindProgram("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
  test::TestFolder folder("live-block");
  const CommandPipe commands(folder.Path() / "commands");
  ASSERT_TRUE(commands.Open());
  Tmux server(tmux, folder.Path() / "tmux");
  ASSERT_TRUE(server.Run({"new-session", "-d", "-x", "80", "-y", "24", "-s", "probe", ZOL_LIVE_BLOCK_PROBE,
                          (folder.Path() / "commands").string()}));
  ASSERT_TRUE(server.Run({"set-option", "-t", "probe", "remain-on-exit", "on"}));

  int sent = 0;
  // A command to the probe, and the wait until the terminal has taken in all it wrote.
  const auto command = [&](const std::string& text) {
    if (!commands.Send(text)) return false;
    const std::string done = "done " + std::to_string(++sent);
    for (const auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms))
      if (server.Format("#{pane_title}") == done) return true;
    return false;
  };
  // tmux resizes the pane a moment after the window; the probe waits until its terminal has the
  // new width (tmux reflows the rows before it tells the terminal's new size).
  const auto resize = [&](int columns) {
    return server.Run({"resize-window", "-t", "probe", "-x", std::to_string(columns)}) &&
           command("width " + std::to_string(columns));
  };
  // The pane holds the lines that stay, each once and in order, and below them the block drawn last
  // and nothing else: no row of a block drawn before, whole or wrapped.
  int history = 0;
  const auto expectScreen = [&](int columns) {
    const auto rows = server.Rows();
    std::vector<std::string> expected;
    for (int i = 1; i <= history; ++i) expected.push_back("history " + std::to_string(i));
    std::vector<std::string> got;
    for (const auto& row : rows) {
      if (row.starts_with("block ")) {
        EXPECT_NE(row.find(" at " + std::to_string(columns) + " "), std::string::npos) << "an old row: " << row;
        got.push_back(row.substr(0, row.find(" at ")));
      } else {
        got.push_back(row);
      }
    }
    for (int i = 1; i <= 3; ++i) expected.push_back("block " + std::to_string(i) + " of 3");
    EXPECT_EQ(got, expected);
  };

  // Enough lines that stay for the block to sit at the bottom of the terminal, as on a bench.
  for (; history < 22; ++history) ASSERT_TRUE(command("above history " + std::to_string(history + 1)));
  ASSERT_TRUE(command("draw 3"));
  {
    SCOPED_TRACE("80 columns");
    expectScreen(80);
  }
  // Narrower: the terminal wraps the old rows anew before the block is drawn again.
  ASSERT_TRUE(resize(60));
  ASSERT_TRUE(command("draw 3"));
  {
    SCOPED_TRACE("80 to 60 columns");
    expectScreen(60);
  }
  // A line that stays, before the block is drawn for the new width: the old block goes all the same.
  ASSERT_TRUE(resize(40));
  ++history;
  ASSERT_TRUE(command("above history " + std::to_string(history)));
  ASSERT_TRUE(command("draw 3"));
  {
    SCOPED_TRACE("60 to 40 columns, a line above first");
    expectScreen(40);
  }
  // Wider again.
  ASSERT_TRUE(resize(100));
  ASSERT_TRUE(command("draw 3"));
  {
    SCOPED_TRACE("40 to 100 columns");
    expectScreen(100);
  }
  commands.Send("quit");
}

} // namespace
} // namespace zol::cli
