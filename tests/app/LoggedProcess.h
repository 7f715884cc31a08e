#pragma once
// A program run by a test with its standard output and error in a file, not a pipe: for programs
// that leave helpers running which inherit both (a Wine program starts the prefix's services), where
// a reader waiting for the end of a pipe would wait for the helpers too. Standard input is the null
// device. The destructor kills a process that is still running and reaps it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zol::test {

class LoggedProcess {
public:
  // env entries are "NAME=value" and replace variables of the same name; the log is written anew.
  LoggedProcess(std::vector<std::string> argv, std::vector<std::string> env, std::filesystem::path log);
  ~LoggedProcess();
  LoggedProcess(const LoggedProcess&) = delete;
  LoggedProcess& operator=(const LoggedProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits for the process to end; its exit status (128 + n when killed by signal n), or none on
  // time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // The command and what it has written so far, for failure messages.
  std::string Dump() const;

private:
  std::string command_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  std::optional<int> status_;
};

} // namespace zol::test
