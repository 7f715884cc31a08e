/*
 * Runs a separate tmux client for each call and finds the server by the socket path, so the object
 * keeps no connection. A caller creates session "s" through Run before Screen can read it;
 * WaitForScreen polls Screen, and the free functions search and measure the lines.
 */
#include "e2e/Tmux.h"

#include <thread>
#include <utility>

#include "e2e/ChildProcess.h"

namespace zol::test {

using namespace std::chrono_literals;

Tmux::Tmux(std::string program, std::filesystem::path socket)
    : program_(std::move(program)), socket_(std::move(socket)) {}

Tmux::~Tmux() { Run({"kill-server"}); }

int Tmux::Run(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{program_, "-S", socket_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess p(argv);
  return p.Wait(20s).value_or(-1);
}

std::vector<std::string> Tmux::Screen(bool history) const {
  std::vector<std::string> argv{program_, "-S", socket_.string(), "capture-pane", "-p", "-J", "-t", "s"};
  // This -S is capture-pane's start line, "-" being the beginning of the history; the earlier -S
  // names the socket.
  if (history) argv.insert(argv.end(), {"-S", "-"});
  ChildProcess p(argv);
  p.Wait(20s);
  std::vector<std::string> lines = p.Lines();
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
  // On a blank line npos + 1 wraps to 0, so the whole line is erased.
  for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}

std::optional<std::vector<std::string>>
Tmux::WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& pred, std::chrono::milliseconds timeout,
                    bool history) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The time is checked only between captures, so a slow capture can overrun the timeout.
  while (std::chrono::steady_clock::now() < end) {
    auto screen = Screen(history);
    if (pred(screen)) return screen;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

std::string ShellQuoted(const std::string& text) {
  std::string q = "'";
  // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::size_t ScreenColumns(const std::string& line) {
  std::size_t n = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte é counts once.
  for (unsigned char c : line) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

bool Fits(const std::vector<std::string>& lines, std::size_t width) {
  for (const auto& l : lines)
    if (ScreenColumns(l) > width) return false;
  return !lines.empty();
}

int LineWith(const std::vector<std::string>& screen, const std::string& text) {
  for (std::size_t i = 0; i < screen.size(); ++i)
    if (screen[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

std::string Dump(const std::vector<std::string>& screen) {
  std::string text;
  for (const auto& l : screen) text += "|" + l + "\n";
  return text;
}

} // namespace zol::test
