/*
 * Starts Xvfb as a child process and learns its display number through a pipe. The constructor
 * forks, the child ties its life to the parent and becomes the server, and the parent reads until
 * a newline completes the number. The destructor asks the server to end and kills it if it does
 * not.
 */
#include "app/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace zol::test {

namespace {

// Waits up to the time-out for the child to end; true when it has been reaped.
bool Reap(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // Errors other than an interruption, such as no such child, also count as ended, since waiting
    // longer would change nothing.
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

} // namespace

XvfbServer::XvfbServer(const std::string& screen) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // Taken before the fork, so that the child can compare it with its own parent.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // The server goes when the test goes, even when the test crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would come, so the child leaves
    // by itself.
    if (::getppid() != parent) ::_exit(127);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    // The write end is handed over under a fixed number, without close-on-exec.
    ::dup2(fds[1], 3);
    ::fcntl(3, F_SETFD, 0);
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                          screen.c_str(), "-nolisten",  "tcp", "-noreset", nullptr};
    ::execvp("Xvfb", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Reads byte by byte up to the newline, with one deadline for the whole number. The parent has
  // closed its write end, so a server that dies early ends the read at once instead of using up
  // the 30 seconds.
  while (number.empty() || number.back() != '\n') {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c = 0;
    if (::read(fds[0], &c, 1) != 1) break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    ::kill(pid_, SIGKILL);
    // The destructor does not run when the constructor throws, so the child is reaped here.
    Reap(pid_, std::chrono::seconds(10));
    throw std::runtime_error("Xvfb did not report its display");
  }
  // Drops the newline: "99\n" becomes ":99".
  number.pop_back();
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  // A pid of 0 or -1 would make kill signal many processes instead of one.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!Reap(pid_, std::chrono::seconds(10))) {
    ::kill(pid_, SIGKILL);
    Reap(pid_, std::chrono::seconds(10));
  }
}

} // namespace zol::test
