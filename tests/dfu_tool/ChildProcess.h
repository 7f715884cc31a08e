#pragma once
// Test helper: runs a program with an argument vector (no shell), standard input from /dev/null,
// and collects standard output and standard error separately, with a time-out.
#include <chrono>
#include <string>
#include <vector>

namespace zoldfu::test {

struct ProcessResult {
  int status = -1; // exit status, or -1 when killed by a signal or the time-out
  bool timedOut = false;
  std::string out;
  std::string err;
  std::chrono::steady_clock::duration elapsed{};
};

// With stdoutTerminal, standard output is a pseudo-terminal (raw, so line ends pass unchanged)
// instead of a pipe.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::seconds timeout = std::chrono::seconds(120),
                         bool stdoutTerminal = false);

// Splits output at CR LF; a last piece without CR LF is kept as a line of its own.
std::vector<std::string> CrlfLines(const std::string& text);

} // namespace zoldfu::test
