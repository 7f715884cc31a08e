#pragma once
// Runs a console program with its standard output on a pipe that the caller drains in time slices,
// and a maximum run time after which the program (its whole process group) is killed.
// Standard input and standard error are not passed (the child gets the null device).
// The program is started from an argument vector, never through a shell. Each argument is kept in
// the platform's own string form (wide on Windows), so paths keep every letter.
// The program does not outlive the process that started it: on Linux it gets the parent-death
// signal SIGKILL, on Windows it runs in a job object that kills it when the job handle closes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zol {

class ConsoleApp {
public:
  // The error code reported when the maximum run time was exceeded.
  static constexpr std::uint32_t cErrTimedOut = 0x20000001u;

  // Work event: called after every time slice and once more after the process ended, with the
  // bytes that were available on the pipe (possibly none), read without blocking.
  std::function<void(std::string_view bytes)> OnWork;
  // Completion event: after a normal end, and before a timed-out process is killed.
  std::function<void()> OnComplete;

  std::uint32_t TimeSlice = 5;       // ms
  std::uint32_t MaxExecTime = 60000; // ms from the start of the process
  bool Visible = false;              // Windows: show the tool's console; when false it has none at all
  bool UseNewConsole = true;         // Windows, when visible: a console of the tool's own
  // When set, the program's temporary folder: TMPDIR on POSIX, TMP and TEMP on Windows. The rest of
  // the environment is inherited.
  std::filesystem::path TempFolder;

  // Starts argv[0] with the arguments and waits for its end or the time-out. False when it could
  // not be started or ran too long; ErrorCode and ErrorMessage then say why.
  bool Execute(const std::vector<std::filesystem::path>& argv);

  std::uint32_t ErrorCode = 0;
  std::string ErrorMessage;
  int ExitCode = -1; // the program's exit status when it ended by itself
};

} // namespace zol
