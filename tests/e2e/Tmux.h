#pragma once
// A real terminal for a test: a tmux server of the test's own (its own socket) with one session
// "s" of a given size, and what its pane shows read back with capture-pane (wrapped lines joined,
// so that a line wider than the terminal shows as one). The server ends with the object.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zol::test {

class Tmux {
public:
  Tmux(std::string program, std::filesystem::path socket);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // tmux with these arguments on the test's server; its exit status (-1 when it did not end).
  int Run(const std::vector<std::string>& args) const;
  // The pane as the terminal shows it, wrapped lines joined, without trailing blanks; with
  // `history` also the lines scrolled out of it.
  std::vector<std::string> Screen(bool history = false) const;
  std::optional<std::vector<std::string>>
  WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& pred, std::chrono::milliseconds timeout,
                bool history = false) const;

private:
  std::string program_;
  std::filesystem::path socket_;
};

// The text quoted for a shell.
std::string ShellQuoted(const std::string& text);
// Columns a line takes: UTF-8 code points (the texts shown hold no wide letters).
std::size_t ScreenColumns(const std::string& line);
// True when no line is wider than width (and there is a line).
bool Fits(const std::vector<std::string>& lines, std::size_t width);
// Index of the first line containing text, or -1.
int LineWith(const std::vector<std::string>& screen, const std::string& text);
// The screen for a failure message, each line after a "|".
std::string Dump(const std::vector<std::string>& screen);

} // namespace zol::test
