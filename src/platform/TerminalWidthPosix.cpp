/*
 * Asks standard output, then standard error, for the window size; a reported width of zero counts
 * as unknown.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/TerminalWidth.h"

namespace zol::platform {

std::size_t TerminalWidth() {
  winsize size{};
  for (int fd : {STDOUT_FILENO, STDERR_FILENO})
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 120;
}

} // namespace zol::platform
