/*
 * Asks standard output, then standard error, for its visible window; both edges are inclusive, so
 * Left 0 and Right 79 give 80 columns.
 */
#include <windows.h>

#include <initializer_list>

#include "platform/TerminalWidth.h"

namespace zol::platform {

std::size_t TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    if (GetConsoleScreenBufferInfo(GetStdHandle(which), &info))
      return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  return 120;
}

} // namespace zol::platform
