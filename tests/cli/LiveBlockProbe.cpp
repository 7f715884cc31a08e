// A live block on a real terminal, driven line by line through a named pipe, for the tests that
// resize the terminal between two draws.
//
// usage: live_block_probe COMMAND_FIFO
//   above TEXT   a line that stays above the block
//   draw N       a block of N lines, each as wide as the terminal less one column
//   width N      waits (up to 10 s) until the terminal is N columns wide
//   quit         ends
// After each command the terminal's title becomes "done K" (K counts the commands), or "failed K"
// when the wait for a width ran out: the terminal has seen all the output of a command once it
// shows that title.
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/LiveBlock.h"
#include "cli/TextColumns.h"
#include "platform/TerminalWidth.h"

namespace {

// "block 2 of 3 at 80 …═══ä═══…": characters of two and three bytes, so that bytes and columns
// differ by far.
std::vector<std::string> Block(int count) {
  const std::size_t width = zol::platform::TerminalWidth() - 1;
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    std::string line = "block " + std::to_string(i) + " of " + std::to_string(count) + " at " +
                       std::to_string(width + 1) + " \xE2\x80\xA6";
    while (zol::cli::Columns(line) < width) line += (zol::cli::Columns(line) % 10 == 0 ? "\xC3\xA4" : "\xE2\x95\x90");
    lines.push_back(zol::cli::CutEnd(line, width));
  }
  return lines;
}

// Waits for SIGWINCH (blocked, so that none is lost between two looks) until the width is reached.
bool WaitForWidth(std::size_t columns) {
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  for (int tenths = 0; tenths < 100; ++tenths) {
    if (zol::platform::TerminalWidth() == columns) return true;
    const timespec tenth{0, 100'000'000};
    sigtimedwait(&winch, nullptr, &tenth);
  }
  return zol::platform::TerminalWidth() == columns;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: live_block_probe COMMAND_FIFO\n";
    return 2;
  }
  std::ifstream commands(argv[1]);
  if (!commands) {
    std::cerr << "live_block_probe: cannot open " << argv[1] << '\n';
    return 1;
  }
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  sigprocmask(SIG_BLOCK, &winch, nullptr);
  zol::cli::LiveBlock block(std::cout);
  int done = 0;
  for (std::string command; std::getline(commands, command);) {
    if (command == "quit") break;
    if (command.starts_with("above ")) block.Above(command.substr(6));
    else if (command.starts_with("draw ")) block.Draw(Block(std::atoi(command.c_str() + 5)));
    const bool ok =
        !command.starts_with("width ") || WaitForWidth(static_cast<std::size_t>(std::atoi(command.c_str() + 6)));
    std::cout << "\x1b]2;" << (ok ? "done " : "failed ") << ++done << '\a' << std::flush;
  }
  return 0;
}
