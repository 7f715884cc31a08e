#pragma once
// Whether an output stream can take the escape sequences of a display that redraws itself (the
// progress bar, the tables of several ports). A POSIX terminal takes them. A Windows console takes
// them only once virtual-terminal processing is switched on in its mode; a console that refuses
// that (older than Windows 10) would show them as litter ("<-[K"), so it gets plain lines, as a pipe
// or a file does.
#include <cstdint>
#include <cstdio>
#include <optional>

namespace zol::platform {

// The two calls on a console's mode (GetConsoleMode, SetConsoleMode on Windows), behind an
// interface so that the decision can be shown without a console.
class IConsoleModeCalls {
public:
  virtual ~IConsoleModeCalls() = default;
  // The mode; nothing when the handle is no console (a pipe, a file, the null device).
  virtual std::optional<std::uint32_t> GetMode() = 0;
  // False when the console refuses the mode.
  virtual bool SetMode(std::uint32_t mode) = 0;
};

// ENABLE_VIRTUAL_TERMINAL_PROCESSING of an output console.
inline constexpr std::uint32_t cVirtualTerminalProcessing = 0x0004;

enum class ConsoleOutput {
  NotConsole, // a pipe, a file or a device: plain lines
  PlainLines, // a console that does not process escape sequences: plain lines
  Escapes,    // escape sequences are processed
};

struct EscapeSwitch {
  ConsoleOutput output = ConsoleOutput::NotConsole;
  // The mode before, when this call changed it (to be set back at the end).
  std::optional<std::uint32_t> previousMode;
};

// Switches virtual-terminal processing on, keeping every other bit of the mode.
EscapeSwitch EnableEscapes(IConsoleModeCalls& console);

// For a standard output stream (stdout, stderr). Windows: EnableEscapes on the console behind it;
// a mode changed here is set back when the process ends. POSIX: Escapes for a terminal,
// NotConsole for anything else.
ConsoleOutput PrepareEscapes(std::FILE* stream);

} // namespace zol::platform
