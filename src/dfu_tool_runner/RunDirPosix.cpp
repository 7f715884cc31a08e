// POSIX side of the run folder: the cache folder when the temporary one is mounted noexec, stale
// folders found through the directory's descriptor (only real folders of this user), and files
// written with their mode from the start.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "dfu_tool_runner/RunDir.h"
#include "platform/UniqueFd.h"

namespace zol {
namespace fs = std::filesystem;

namespace {

bool AllowsExec(const fs::path& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return true; // cannot tell: try it
  return (st.f_flag & ST_NOEXEC) == 0;
}

fs::path CacheBase(const fs::path& tempBase) {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') return fs::path(x);
  if (const char* h = std::getenv("HOME"); h && *h == '/') return fs::path(h) / ".cache";
  return tempBase;
}

// Only a process that surely does not exist counts as gone (EPERM: it exists, another user's).
bool ProcessGone(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

class DirHandle {
public:
  explicit DirHandle(const fs::path& path) : d_(::opendir(path.c_str())) {}
  ~DirHandle() {
    if (d_) ::closedir(d_);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* Get() const { return d_; }

private:
  DIR* d_;
};

} // namespace

std::uint32_t RunDir::OwnProcessId() { return static_cast<std::uint32_t>(::getpid()); }

fs::path RunDir::RunnableBase(const fs::path& tempBase) {
  if (!AllowsExec(tempBase)) {
    fs::path cache = CacheBase(tempBase);
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (!ec) return cache;
  }
  return tempBase;
}

void RunDir::RemoveStale(const fs::path& base) {
  const std::uint32_t self = OwnProcessId();
  DirHandle dir(base);
  if (!dir.Get()) return;
  const int dfd = ::dirfd(dir.Get());
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir.Get())) {
    const auto owner = OwnerOf(e->d_name);
    if (!owner || *owner == self) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (ProcessGone(*owner)) stale.emplace_back(e->d_name);
  }
  for (const auto& name : stale) {
    std::error_code ec;
    fs::remove_all(base / name, ec); // removes links inside as links, never what they point at
  }
}

void WriteWholeFile(const fs::path& path, const void* data, std::size_t size, bool executable) {
  std::error_code ec;
  fs::remove(path, ec);
  platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, executable ? 0700 : 0600));
  if (!fd) throw ERunFolder("Cannot create " + PathText(path) + ": " + std::strerror(errno));
  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd.Get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ERunFolder("Cannot write " + PathText(path) + ": " + std::strerror(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd.Release()) != 0) throw ERunFolder("Cannot write " + PathText(path) + ": " + std::strerror(errno));
}

} // namespace zol
