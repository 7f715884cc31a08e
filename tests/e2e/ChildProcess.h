#pragma once
// A program run by a test: started with an argument vector (no shell) and extra environment
// entries, its standard output collected line by line and its standard error as text on a reader
// thread. The test can wait for a line, send signals and wait for the exit status. The destructor
// kills a process that is still running and reaps it.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zol::test {

// The environment of this process with the entries of env ("NAME=value") in place of the variables
// of the same name, and added after the others.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& env);

// A process's exit status from what waitpid reports: 128 + n when signal n ended it, as a shell
// shows it; -1 for anything else.
int ExitStatusOf(int waitStatus);

// Pointers to the texts and a null pointer after them, as posix_spawn takes its argument and
// environment vectors; valid as long as the texts are neither changed nor moved.
std::vector<char*> NullTerminated(std::vector<std::string>& texts);

class ChildProcess {
public:
  // env entries are "NAME=value" and replace variables of the same name.
  explicit ChildProcess(std::vector<std::string> argv, std::vector<std::string> env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int sig);

  // Waits until a line of standard output satisfies pred; returns that line, or none when the
  // time-out passes or the output ends first.
  std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& pred,
                                         std::chrono::milliseconds timeout);
  // Waits for a line that contains text.
  std::optional<std::string> WaitForLineContaining(const std::string& text, std::chrono::milliseconds timeout);

  // Waits for the process to end; its exit status (128 + n when killed by signal n), or none on
  // time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  std::vector<std::string> Lines() const; // standard output so far, without line ends
  std::string Stderr() const;
  // Lines and standard error as one text, for failure messages.
  std::string Dump() const;

private:
  void ReadOutput(int outFd, int errFd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::string partial_;
  std::string stderr_;
  bool outputClosed_ = false;
  std::thread reader_;
};

} // namespace zol::test
