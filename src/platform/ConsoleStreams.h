#pragma once
// Windows: for the life of the object std::cout and std::cerr write to a console as UTF-16
// (WriteConsoleW), so that every letter of the program's UTF-8 text shows whatever code page the
// console has. A stream that goes to a pipe or a file keeps writing its UTF-8 bytes. At the end
// both streams are flushed and get their own buffers back. POSIX: nothing to do.
// One object, at the start of main.
#include <memory>
#include <ostream>
#include <vector>

#include "platform/ConsoleText.h"

namespace zol::platform {

class ConsoleStreams {
public:
  ConsoleStreams();
  ~ConsoleStreams();
  ConsoleStreams(const ConsoleStreams&) = delete;
  ConsoleStreams& operator=(const ConsoleStreams&) = delete;

private:
  struct Redirect {
    std::ostream* stream = nullptr;
    std::streambuf* previous = nullptr;
    std::unique_ptr<ConsoleStreamBuf> buffer;
  };
  std::vector<Redirect> redirects_;
};

} // namespace zol::platform
