/*
 * Starts a program with fork and execve and learns through a close-on-exec pipe whether the exec
 * worked. A successful exec closes the child's write end, so the parent reads end-of-file; a
 * failed one sends its errno, and the parent then reaps the child and passes that errno on.
 */
#include "support/TiedSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zol::test {

pid_t SpawnTied(const char* program, const std::vector<char*>& argv, char* const* envp, TiedStreams streams) {
  // The exec's failure comes back through a pipe that the exec closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = e;
    return -1;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Covers a parent that ended between fork and prctl, for which no death signal would come.
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    if (streams.out >= 0) ::dup2(streams.out, 1);
    if (streams.err >= 0) ::dup2(streams.err, 2);
    ::execve(program, argv.data(), envp);
    const int e = errno;
    [[maybe_unused]] const ssize_t n = ::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  // The parent's write end had to be closed first, or the read below would never reach
  // end-of-file.
  int childErrno = 0;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    ::waitpid(pid, nullptr, 0);
    errno = childErrno;
    return -1;
  }
  return pid;
}

} // namespace zol::test
