/*
 * Runs a simulator as a child process and exchanges data with it through files, a pipe and a
 * control FIFO. The constructor makes a temporary folder, fills in the file options, spawns the
 * program and reads its standard output until a full line names the port. After that, Report,
 * TraceLines and LogText read their files anew at each call, so they show what has been written up
 * to then. Stop ends the child and keeps its exit status; the destructor calls it before removing
 * the folder.
 */
#include "support/SimProcess.h"

#include "support/TiedSpawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zol::test {

void SendControl(const std::string& fifo, const std::string& command) {
  // Without O_NONBLOCK, opening a FIFO for writing blocks until some process has it open for
  // reading.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the control FIFO " + fifo);
  const std::string line = command + "\n";
  // One write for command and newline together: a FIFO keeps writes of up to PIPE_BUF bytes whole,
  // even with several writers.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write to the control FIFO " + fifo);
}
namespace {

std::string ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that does not exist yet reads as empty text, which Report turns into an empty object.
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The value of "--name value" or "--name=value" among args, or nullopt.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name && i + 1 < args.size()) return args[i + 1];
    // For the name "--log", the argument "--log=/tmp/a" matches at position 0, and cutting 6
    // characters leaves "/tmp/a".
    if (args[i].rfind(name + "=", 0) == 0) return args[i].substr(name.size() + 1);
  }
  return std::nullopt;
}

// Uses the caller's file for an option if given, else adds the option with our own path.
void UseOrAdd(std::vector<std::string>& args, const std::string& name, std::string& path) {
  if (auto v = OptionValue(args, name)) {
    // The constructor passes its path members by reference, so the reading methods follow the
    // caller's file from here on.
    path = *v;
  } else {
    args.insert(args.end(), {name, path});
  }
}

} // namespace

std::string SimProcess::DefaultPath() {
  // A non-empty environment variable wins over the compiled-in path.
  if (const char* env = std::getenv("ZOL_SIM_PATH"); env != nullptr && *env != '\0') return env;
#ifdef ZOL_SIM_PATH
  return ZOL_SIM_PATH;
#else
  return "zol-sim";
#endif
}

SimProcess::SimProcess(std::vector<std::string> args, std::chrono::milliseconds startTimeout, std::string exePath) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zol-sim-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  dir_ = tmpl;
  reportPath_ = dir_ + "/report.json";
  tracePath_ = dir_ + "/trace.txt";
  logPath_ = dir_ + "/sim.log";
  UseOrAdd(args, "--report", reportPath_);
  UseOrAdd(args, "--trace", tracePath_);
  UseOrAdd(args, "--log", logPath_);

  int pipeFds[2];
  // Close-on-exec keeps the original pipe descriptors out of the simulator; the copy that
  // SpawnTied makes with dup2 as standard output does not inherit that flag.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  stdoutFd_ = pipeFds[0];

  std::vector<std::string> argvStore;
  argvStore.push_back(exePath);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer to the strings in argvStore, so it must stay unchanged until the spawn is
  // done.
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The simulator ends with the test, however the test ends.
  pid_ = SpawnTied(exePath.c_str(), argv, environ, {pipeFds[1], -1});
  // errno is saved before close can overwrite it. The parent's write end must then be closed, or
  // the read loop below would not see end-of-file when the simulator exits early.
  const int rc = pid_ < 0 ? errno : 0;
  ::close(pipeFds[1]);
  if (rc != 0) {
    pid_ = -1;
    ::close(stdoutFd_);
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("cannot start " + exePath + ": " + std::strerror(rc));
  }

  // Read the PORT line.
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + startTimeout;
  while (out.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{stdoutFd_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
    if (n <= 0) break; // exited
    out.append(buf, static_cast<std::size_t>(n));
  }
  const std::string prefix = "PORT ";
  const auto nl = out.find('\n');
  if (nl == std::string::npos || out.rfind(prefix, 0) != 0) {
    // The log is read first, because by default it lies in the folder that is removed below.
    const std::string log = LogText();
    Stop();
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("zol-sim gave no PORT line (output \"" + out + "\"); log:\n" + log);
  }
  // For "PORT /dev/pts/3" the newline is at index 15 and the prefix takes 5, so 10 characters are
  // kept: "/dev/pts/3".
  port_ = out.substr(prefix.size(), nl - prefix.size());
}

SimProcess::~SimProcess() {
  Stop();
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

int SimProcess::Stop() {
  // Once the child is reaped, its pid may belong to another process, so a second call must not
  // signal it again.
  if (exitStatus_) return *exitStatus_;
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t r = 0;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running after 10 s. SIGKILL cannot be caught or ignored, so a blocking waitpid is
  // acceptable here.
  if (r == 0) {
    ::kill(pid_, SIGKILL);
    r = ::waitpid(pid_, &status, 0);
  }
  exitStatus_ = (r == pid_ && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return *exitStatus_;
}

nlohmann::json SimProcess::Report() const {
  const std::string text = ReadFileText(reportPath_);
  if (text.empty()) return nlohmann::json::object();
  // With exceptions off, text that is not complete JSON, such as a half-written report, gives a
  // discarded value instead of a throw.
  return nlohmann::json::parse(text, nullptr, false);
}

std::pair<bool, nlohmann::json> SimProcess::WaitForReport(const std::function<bool(const nlohmann::json&)>& pred,
                                                          std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    nlohmann::json j = Report();
    if (!j.is_discarded() && pred(j)) return {true, j};
    // Checked after pred, so even a zero time-out tests the report once. The value returned here
    // can be a discarded one.
    if (std::chrono::steady_clock::now() >= deadline) return {false, j};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> SimProcess::TraceLines() const {
  std::vector<std::string> lines;
  std::istringstream s(ReadFileText(tracePath_));
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

std::string SimProcess::LogText() const { return ReadFileText(logPath_); }

} // namespace zol::test
