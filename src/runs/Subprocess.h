#pragma once
// One child program of a batch run: started from an argument vector (no shell) in a process group
// of its own, so a Ctrl-C at the terminal reaches only the parent, which passes it on. Its
// standard output and standard error are pipes that the caller reads until their end. On Windows
// it runs in a job object that kills it when this program ends, however it ends; on Linux it gets
// SIGTERM when this program dies without ending it. Standard input is the null device.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Result.h"

namespace zol::runs {

class Subprocess {
public:
  // Starts argv (argv[0] the program, UTF-8). The failure's reason is a sentence:
  // `cannot start "PROGRAM": REASON`.
  static Result<std::unique_ptr<Subprocess>> Start(const std::vector<std::string>& argv);
  explicit Subprocess(platform::Process process) noexcept;
  ~Subprocess(); // closes the pipes; a child still running is killed and reaped
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  enum class Stream { Out, Err };
  // Blocks until bytes arrive; 0 at the end of the stream (or on a read error).
  std::size_t Read(Stream stream, char* buf, std::size_t size);
  // Asks the child to cancel (SIGINT to its process group; on Windows CTRL_BREAK to it). Any thread;
  // does nothing once the child has been reaped.
  void Interrupt();
  // Waits for the child to end: its exit status, 128 + n when signal n ended it.
  int Wait();
  // Waits at most timeout until Wait (on another thread) has reaped the child; true when it has.
  bool WaitReaped(std::chrono::milliseconds timeout);
  // Ends the child at once with what it started (SIGKILL to its process group; on Windows its
  // job is terminated). Does nothing once it is reaped.
  void Kill();

  // The path of the running program, for starting copies of it.
  static std::string SelfPath(const std::string& argv0);

private:
  platform::Process process_;
  std::mutex mutex_;
  std::condition_variable reapedChanged_;
  bool reaped_ = false;
};

} // namespace zol::runs
