#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "comm/PortWatch.h"
#include "comm/SerialPortList.h"

namespace zol {

std::string PortToken(const std::string& path) {
  struct stat own {};
  struct stat target {};
  if (::lstat(path.c_str(), &own) != 0 || ::stat(path.c_str(), &target) != 0) return {};
  return std::to_string(own.st_ino) + ":" + std::to_string(target.st_rdev) + ":" + std::to_string(target.st_ino);
}

namespace {

// The same directory entry: a link compared as itself, not as what it leads to.
bool SameEntry(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

} // namespace

std::string AbsolutePortPath(const std::string& match, const std::string& workingFolder) {
  namespace fs = std::filesystem;
  const fs::path joined = match.starts_with('/') ? fs::path(match) : fs::path(workingFolder) / match;
  // "." and doubled slashes go; "x/.." only where it leads to the same entry as the kernel finds
  // (not where x is a link to a folder elsewhere).
  const std::string normal = joined.lexically_normal().string();
  if (normal == joined.string() || SameEntry(normal, joined.string())) return normal;
  return joined.string();
}

std::vector<std::string> ListPatternPorts(const std::string& pattern) {
  glob_t found{};
  std::vector<std::string> ports;
  std::string workingFolder;
  if (!pattern.starts_with('/')) {
    std::error_code ec;
    workingFolder = std::filesystem::current_path(ec).string();
    if (ec) return ports; // a working folder that is gone has nothing in it to match
  }
  if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) {
      struct stat st {};
      // stat follows a link to the node it leads to; the path kept is the link's own.
      if (::stat(found.gl_pathv[i], &st) == 0 && S_ISCHR(st.st_mode))
        ports.push_back(AbsolutePortPath(found.gl_pathv[i], workingFolder));
    }
  }
  ::globfree(&found);
  std::sort(ports.begin(), ports.end(), NaturalLess); // logger2 before logger10
  return ports;
}

namespace {

// poll() on the event descriptor and a pipe that Stop() writes to.
class PollWaiter final : public PortWatch::IWaiter {
public:
  explicit PollWaiter(int eventFd) : eventFd_(eventFd) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the port watch pipe");
  }
  ~PollWaiter() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }

  Wake Wait(std::chrono::milliseconds interval) override {
    pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {eventFd_, POLLIN, 0}};
    const nfds_t count = eventFd_ >= 0 ? 2 : 1;
    const auto deadline = std::chrono::steady_clock::now() + interval;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const int n = ::poll(fds, count, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Wake::Stopped; // cannot wait any more: nothing sensible left to watch
      if ((fds[0].revents & POLLIN) != 0) return Wake::Stopped;
      if (count == 2 && fds[1].revents != 0) return Wake::Event;
      return Wake::Interval;
    }
  }

  void Stop() override {
    const char byte = 'q';
    // The byte stays in the pipe: every later Wait() returns at once.
    [[maybe_unused]] const auto n = ::write(pipe_[1], &byte, 1);
  }

private:
  int eventFd_;
  int pipe_[2] = {-1, -1};
};

} // namespace

std::unique_ptr<PortWatch::IWaiter> PortWatch::MakeWaiter(int eventFd, bool) {
  return std::make_unique<PollWaiter>(eventFd);
}

} // namespace zol
