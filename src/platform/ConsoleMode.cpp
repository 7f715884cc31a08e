/*
 * Decides whether a stream gets escape sequences and, on Windows, switches the console to them.
 * PrepareEscapes turns the stream into a handle, EnableEscapes makes the decision through
 * IConsoleModeCalls, and a mode that was changed goes to a process-wide restorer. That restorer
 * writes the old modes back when static objects are destroyed, so a process that is terminated
 * abruptly leaves the console changed.
 */
#include "platform/ConsoleMode.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include <mutex>
#include <utility>
#include <vector>
#else
#include <unistd.h>
#endif

namespace zol::platform {

EscapeSwitch EnableEscapes(IConsoleModeCalls& console) {
  const std::optional<std::uint32_t> mode = console.GetMode();
  if (!mode) return {ConsoleOutput::NotConsole, std::nullopt};
  // With the bit already set there is nothing to undo, so no previous mode is returned and the
  // console is left alone at exit.
  if ((*mode & cVirtualTerminalProcessing) != 0) return {ConsoleOutput::Escapes, std::nullopt};
  if (!console.SetMode(*mode | cVirtualTerminalProcessing)) return {ConsoleOutput::PlainLines, std::nullopt};
  // Returns the mode as read before the change: 3 becomes 7 on the console, and 3 is handed back
  // for restoring.
  return {ConsoleOutput::Escapes, *mode};
}

#ifdef _WIN32

namespace {

static_assert(cVirtualTerminalProcessing == ENABLE_VIRTUAL_TERMINAL_PROCESSING);

class HandleModeCalls final : public IConsoleModeCalls {
public:
  explicit HandleModeCalls(HANDLE handle) : handle_(handle) {}
  std::optional<std::uint32_t> GetMode() override {
    DWORD mode = 0;
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE || GetConsoleMode(handle_, &mode) == 0)
      return std::nullopt;
    return mode;
  }
  bool SetMode(std::uint32_t mode) override { return SetConsoleMode(handle_, mode) != 0; }

private:
  HANDLE handle_;
};

// The modes changed by PrepareEscapes, set back when the process ends (the console belongs to the
// shell that started the program as well).
class ModeRestorer {
public:
  ModeRestorer() = default;
  ModeRestorer(const ModeRestorer&) = delete;
  ModeRestorer& operator=(const ModeRestorer&) = delete;
  ~ModeRestorer() {
    // Newest first, so if a console was recorded twice its oldest mode is written last and stays.
    for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) SetConsoleMode(it->first, it->second);
  }
  void Remember(HANDLE handle, DWORD mode) {
    const std::lock_guard lock(mutex_);
    changed_.emplace_back(handle, mode);
  }

private:
  std::mutex mutex_;
  std::vector<std::pair<HANDLE, DWORD>> changed_;
};

ModeRestorer& Restorer() {
  static ModeRestorer restorer;
  return restorer;
}

} // namespace

ConsoleOutput PrepareEscapes(std::FILE* stream) {
  const int fd = _fileno(stream);
  // The Windows runtime gives a negative descriptor for a standard stream with no output behind
  // it, as in a program without a console.
  if (fd < 0) return ConsoleOutput::NotConsole;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  HandleModeCalls calls(handle);
  ModeRestorer& restorer = Restorer(); // before the change, so that it outlives it
  const EscapeSwitch result = EnableEscapes(calls);
  if (result.previousMode) restorer.Remember(handle, *result.previousMode);
  return result.output;
}

#else

ConsoleOutput PrepareEscapes(std::FILE* stream) {
  const int fd = ::fileno(stream);
  return fd >= 0 && ::isatty(fd) != 0 ? ConsoleOutput::Escapes : ConsoleOutput::NotConsole;
}

#endif

} // namespace zol::platform
