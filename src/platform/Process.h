#pragma once
// A child program, started from an argument vector (never through a shell): argv[0] is the
// program's path, taken as it is (no search along PATH). Paths and arguments are kept in the
// platform's own string form (wide on Windows), so every letter arrives.
//
// Standard input is the null device; standard output is a pipe; standard error a pipe of its own
// or the null device. The child runs apart from this process's Ctrl-C: in a process group of its
// own on POSIX, in a new process group on Windows. It does not outlive this process: on Linux it
// gets a parent-death signal, on Windows it runs in a job object that kills it (and whatever it
// started) when the job's handle closes. Dropping a Process whose child still runs kills it and
// waits for it.
//
// Threads: one reader per stream; Wait and WaitFor may run on one thread while Interrupt and Kill
// come from any other (they do nothing once the child has been reaped, so they never reach a
// process that merely got the same id).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace zol::platform {

// One entry of the child's environment. The value is a path so that a folder keeps every letter;
// any other text converts to one (PathFromUtf8 for UTF-8).
struct EnvironmentEntry {
  std::string name;
  std::filesystem::path value;
};

// The entries that make folder the child's temporary folder: TMPDIR on POSIX, TMP and TEMP on
// Windows.
std::vector<EnvironmentEntry> TemporaryFolderEnvironment(const std::filesystem::path& folder);

struct ProcessOptions {
  // Standard error on a pipe of its own (else the null device).
  bool errorPipe = false;
  // Set in the child's environment, replacing entries of the same name (on Windows the names are
  // compared without regard to case). The rest of this process's environment is inherited.
  std::vector<EnvironmentEntry> environment;
  // Linux: the signal the child gets when the thread that started it ends (this process ending in
  // any way included). On Windows the job kills it in either case.
  enum class ParentDeath { Kill, Terminate };
  ParentDeath parentDeath = ParentDeath::Kill;
  // Windows: the child's console. Shared: this process's console, if any (Interrupt reaches the
  // child only there); None: no console at all, not even a hidden one; New: a console window of
  // its own. POSIX has no such choice.
  enum class Console { Shared, None, New };
  Console console = Console::Shared;
};

// How the child ended: its exit code, or on POSIX the signal that ended it.
struct ProcessExit {
  int code = 0;
  int signal = 0;
  // The shell's convention: the exit code, 128 + n when signal n ended the child.
  int Status() const noexcept { return signal != 0 ? 128 + signal : code; }
};

class Process {
public:
  enum class Stream { Out, Err };

  // Starts the program. When it cannot be started (argv empty included), the failure holds the
  // system's reason: errno on POSIX, GetLastError on Windows, and its text.
  static Result<Process> Start(const std::vector<std::filesystem::path>& argv, const ProcessOptions& options = {});
  ~Process();
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Blocks until bytes arrive; 0 at the end of the stream (or on a read error).
  std::size_t Read(Stream stream, char* buf, std::size_t size);
  // Appends what the stream holds right now, without blocking. False once the stream has ended.
  bool ReadAvailable(Stream stream, std::string& out);

  // Waits for the child to end and reaps it. Called again, gives the same result.
  ProcessExit Wait();
  // Waits at most limit for the end; reaps the child when it ended. With wakeOnOutput, returns
  // early (with nothing) when that stream has bytes or has ended since its last read; Windows
  // cannot wait on its pipes, there only the end or the limit wakes it.
  std::optional<ProcessExit> WaitFor(std::chrono::milliseconds limit, std::optional<Stream> wakeOnOutput = {});

  // Asks the child to stop: SIGINT to its process group; on Windows CTRL_BREAK_EVENT to its
  // process group (CTRL_C cannot be sent to another group), which reaches it on a shared console.
  void Interrupt();
  // Ends the child at once with all it started: SIGKILL to its process group; on Windows the job
  // is terminated (exit code 1). It is not reaped here: Wait does that.
  void Kill();

private:
  struct State;
  explicit Process(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

// `cannot start "PROGRAM": REASON`, for a message about a start that failed.
std::string CannotStartText(const std::filesystem::path& program, const Failure& failure);

// The path of the running program, for starting copies of it; empty when the system does not say.
std::filesystem::path RunningProgramPath();

} // namespace zol::platform
