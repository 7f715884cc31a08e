#pragma once
// Runs the device simulator zol-sim for a test: starts it with an argument vector (no shell),
// waits for its "PORT <path>" line, and stops it (SIGTERM, then waitpid) when destroyed.
//
// Each instance gets a private temporary folder; unless the arguments already name them, the
// simulator is given --report, --trace and --log files there, which the test can read back.
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zol::test {

// Writes one command line ("unplug", "plug --unit ble") to a simulator's control FIFO (--control).
// Throws std::runtime_error when the FIFO cannot be written.
void SendControl(const std::string& fifo, const std::string& command);

class SimProcess {
public:
  // Path of the zol-sim built with the tests.
  static std::string DefaultPath();

  // Starts the simulator; throws std::runtime_error when it cannot be started or does not print
  // its port within the time-out (the message then holds its log).
  explicit SimProcess(std::vector<std::string> args, std::chrono::milliseconds startTimeout = std::chrono::seconds(20),
                      std::string exePath = DefaultPath());
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& Port() const { return port_; }
  pid_t Pid() const { return pid_; }

  // The current state report (empty object when there is none yet).
  nlohmann::json Report() const;
  // Waits (checking every 20 ms) until the report satisfies pred; returns the last report read and
  // whether pred held.
  std::pair<bool, nlohmann::json> WaitForReport(const std::function<bool(const nlohmann::json&)>& pred,
                                                std::chrono::milliseconds timeout) const;
  // Lines of the frame trace written so far ("H> .." / "S> ..").
  std::vector<std::string> TraceLines() const;
  // The simulator's log so far.
  std::string LogText() const;

  // Sends SIGTERM and waits for the exit (SIGKILL after 10 s). Returns the exit status, or -1 when
  // it ended by a signal. Idempotent.
  int Stop();

  const std::string& ReportPath() const { return reportPath_; }
  const std::string& TracePath() const { return tracePath_; }

private:
  std::string dir_;
  std::string reportPath_;
  std::string tracePath_;
  std::string logPath_;
  std::string port_;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::optional<int> exitStatus_;
};

} // namespace zol::test
