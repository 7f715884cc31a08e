/*
 * Runs dbus-daemon as a child on a socket in a fresh temporary folder. The constructor forks and
 * then blocks until the daemon writes its address to a pipe, so a finished object can be connected
 * to at once. The destructor ends and reaps the child before it removes the folder.
 */
#include "platform/PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/UniqueFd.h"

namespace zol::test {

namespace {

constexpr const char* cDaemon = ZOL_DBUS_DAEMON;

// Reads the daemon's first line (its address, once it listens) within the time-out.
std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("dbus-daemon did not print its address in time");
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the time left decides:
    // interrupted after 10 s of 30, it waits 20 more.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) throw std::runtime_error("dbus-daemon ended before it listened");
    if (c == '\n') return line;
    line += c;
  }
}

} // namespace

bool PrivateBus::Available() { return cDaemon[0] != '\0' && ::access(cDaemon, X_OK) == 0; }

PrivateBus::PrivateBus() {
  std::string templ = (std::filesystem::temp_directory_path() / "zol-bus-XXXXXX").string();
  // Fills in the X's in place: /tmp/zol-bus-XXXXXX may become /tmp/zol-bus-a1B2c3, with the socket
  // at /tmp/zol-bus-a1B2c3/bus.
  if (::mkdtemp(templ.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  dir_ = templ;
  address_ = "unix:path=" + dir_ + "/bus";

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  platform::UniqueFd readEnd(fds[0]);
  platform::UniqueFd writeEnd(fds[1]);
  std::vector<std::string> args{
      cDaemon, "--session", "--nofork", "--nopidfile", "--address=" + address_, "--print-address=3"};
  std::vector<char*> argv;
  // The pointers lead into args, which must stay unchanged until exec. Built before the fork
  // because allocating is not async-signal-safe.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would send no signal, so the child checks for
    // it.
    if (::getppid() != parent) ::_exit(127);
    // dup2 of 3 onto itself would leave close-on-exec set, and the daemon would start without its
    // descriptor 3.
    if (writeEnd.Get() == 3) ::fcntl(3, F_SETFD, 0);
    else ::dup2(writeEnd.Get(), 3);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(cDaemon, argv.data());
    ::_exit(127);
  }
  // With this copy open, a daemon that fails to start would never show as end of file, only as a
  // time-out.
  writeEnd.Reset();
  try {
    ReadLine(readEnd.Get(), std::chrono::seconds(30));
  } catch (...) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    throw;
  }
}

PrivateBus::~PrivateBus() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

} // namespace zol::test
