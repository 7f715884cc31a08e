#include "cli/LiveBlock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zol::cli {

void LiveBlock::Above(const std::string& line) {
  Erase();
  out_ << '\r' << line << "\x1b[K\n";
  Show();
}

void LiveBlock::Draw(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  Erase();
  Show();
}

void LiveBlock::Erase() {
  if (drawn_ > 0) out_ << "\x1b[" << drawn_ << 'A' << '\r';
  drawn_ = 0;
}

void LiveBlock::Show() {
  for (const auto& line : lines_) out_ << '\r' << line << "\x1b[K\n";
  out_ << "\x1b[J" << std::flush; // lines of a longer block drawn before
  drawn_ = lines_.size();
}

std::size_t TerminalWidth() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    if (GetConsoleScreenBufferInfo(GetStdHandle(which), &info))
      return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
  winsize size{};
  for (int fd : {STDOUT_FILENO, STDERR_FILENO})
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 120;
}

} // namespace zol::cli
