/*
 * Starts a program with its standard output and standard error on two pipes and lets a test follow
 * it while it runs. A reader thread drains both pipes until they close, filling the collected
 * lines and the error text under one mutex and waking waiters through a condition variable. The
 * waiting calls sleep on that condition; the exit status is fetched separately with waitpid and
 * kept once known. That status is not guarded by the mutex, so waiting, signalling and destruction
 * belong on one thread.
 */
#include "e2e/ChildProcess.h"

#include "support/TiedSpawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace zol::test {

namespace {

// An entry without '=' counts as all name, because find then gives npos and substr takes the whole
// text.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

} // namespace

int ExitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // A process ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& env) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& extra : env) replaced = replaced || NameOf(extra) == NameOf(entry);
    if (!replaced) entries.push_back(entry);
  }
  entries.insert(entries.end(), env.begin(), env.end());
  return entries;
}

std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& s : texts) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe");
  }

  // The pointer vectors built next point into envStrings and argv, so both must stay unchanged
  // until the spawn has returned.
  std::vector<std::string> envStrings = EnvironmentWith(env);
  const std::vector<char*> envp = NullTerminated(envStrings);
  const std::vector<char*> args = NullTerminated(argv);

  // The program ends with the test, however the test ends.
  pid_ = SpawnTied(args[0], args, envp.data(), {out[1], err[1]});
  // Taken before the close calls below, which may overwrite errno.
  const int rc = pid_ < 0 ? errno : 0;
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(rc));
  }
  // Started last: a constructor that throws runs no destructor, so nothing would join a thread
  // started earlier. The thread takes over both read ends and closes them.
  reader_ = std::thread([this, o = out[0], e = err[0]] { ReadOutput(o, e); });
}

ChildProcess::~ChildProcess() {
  // Once status_ is set the process has been reaped and its number may belong to another one, so
  // it must not be signalled.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::ReadOutput(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (auto& p : fds) {
      // A hang-up may come without POLLIN; it still goes on to read, which returns 0 at the end of
      // the pipe.
      if (p.fd < 0 || p.revents == 0) continue;
      const auto n = ::read(p.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(p.fd);
        // poll skips negative descriptors, so the other pipe can be followed alone.
        p.fd = -1;
        --open;
        continue;
      }
      std::lock_guard lock(mutex_);
      if (p.fd == outFd) {
        partial_.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        // One read may hold several lines or part of one: "ab\r\ncd" adds the line "ab" and leaves
        // "cd" for the next read.
        while ((nl = partial_.find('\n')) != std::string::npos) {
          std::string line = partial_.substr(0, nl);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          lines_.push_back(std::move(line));
          partial_.erase(0, nl + 1);
        }
      } else {
        stderr_.append(buf, static_cast<std::size_t>(n));
      }
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // Output that ends without a line feed still counts as a last line.
  if (!partial_.empty()) lines_.push_back(std::exchange(partial_, {}));
  outputClosed_ = true;
  changed_.notify_all();
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<std::string> ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& pred,
                                                     std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Kept across wake-ups, so each line is tested once. pred runs with the mutex held and must not
  // call Lines, Stderr or Dump, which would lock it again.
  std::size_t checked = 0;
  std::optional<std::string> found;
  changed_.wait_for(lock, timeout, [&] {
    for (; checked < lines_.size(); ++checked) {
      if (pred(lines_[checked])) {
        found = lines_[checked];
        return true;
      }
    }
    return outputClosed_;
  });
  return found;
}

std::optional<std::string> ChildProcess::WaitForLineContaining(const std::string& text,
                                                               std::chrono::milliseconds timeout) {
  return WaitForLine([&text](const std::string& line) { return line.find(text) != std::string::npos; }, timeout);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  {
    // The output ends when the process does (it starts no children of its own that keep it open).
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return outputClosed_; });
  }
  // The pipes can close shortly before the process can be reaped, so polling goes on for up to
  // five seconds after the output has ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = ExitStatusOf(raw);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    bool closed;
    {
      std::lock_guard lock(mutex_);
      closed = outputClosed_;
    }
    // Still running with its output open: the time-out has passed.
    if (!closed || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> ChildProcess::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string ChildProcess::Stderr() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

std::string ChildProcess::Dump() const {
  std::lock_guard lock(mutex_);
  std::string text = "--- stdout:\n";
  for (const auto& line : lines_) text += line + "\n";
  text += "--- stderr:\n" + stderr_;
  return text;
}

} // namespace zol::test
