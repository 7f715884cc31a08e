// UUCP lock files for serial devices (POSIX).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "comm/PortHolders.h"
#include "comm/UucpLock.h"

namespace zol {

namespace {

// A lock file without a pid may be one that its owner is still writing; only an old one is stale.
constexpr std::time_t cUnreadableLockAgeS = 10;
// Rounds of "remove the stale lock, create ours" before giving up against a busy competitor.
constexpr int cCreateRounds = 5;

std::string ErrnoText(int err) { return std::strerror(err); }

bool IsOwnPrivateDir(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

bool IsUsableDir(const LockPlace& place) {
  if (place.privateDir) return IsOwnPrivateDir(place.dir);
  struct stat st {};
  return ::stat(place.dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the private folder if need be; true when it is usable afterwards.
bool PreparePlace(const LockPlace& place) {
  if (place.privateDir && ::mkdir(place.dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsUsableDir(place);
}

enum class Found { Nothing, Live, Blocked };

struct Examined {
  Found found = Found::Nothing;
  std::string text; // Live: who holds it; Blocked: why it cannot be replaced
};

// Reads the lock file at path without following a symlink; the content (up to 64 bytes) and the
// identity of what was read.
struct LockRead {
  bool exists = false;
  bool regular = false;
  std::string content;
  struct stat st {};
};

LockRead ReadLock(const std::string& path) {
  LockRead r;
  if (::lstat(path.c_str(), &r.st) != 0) return r;
  r.exists = true;
  if (!S_ISREG(r.st.st_mode)) return r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return r;
  struct stat fst {};
  if (::fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode)) {
    r.regular = true;
    r.st = fst;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) r.content.assign(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return r;
}

// Removes a stale lock, but only if the name still refers to the file that was judged stale (a
// competitor may have replaced it by a fresh one meanwhile).
Examined RemoveStale(const std::string& path, const struct stat& judged) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0) return {};
  // Replaced meanwhile: the creation below meets the new file and has it looked at again.
  if (now.st_dev != judged.st_dev || now.st_ino != judged.st_ino) return {};
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return {Found::Blocked, "a stale lock file " + path + " cannot be removed: " + ErrnoText(errno)};
}

Examined Examine(const std::string& path) {
  const LockRead r = ReadLock(path);
  if (!r.exists) return {};
  const auto pid = r.regular ? ParseLockPid(r.content) : std::nullopt;
  if (pid) {
    if (*pid != ::getpid() && (::kill(*pid, 0) == 0 || errno != ESRCH)) {
      return {Found::Live, HolderText(*pid, ProcessName(*pid))};
    }
    // The owner is gone (or it names this process, which holds no claim on the port: the pid is
    // a left-over of an earlier process with the same number).
    return RemoveStale(path, r.st);
  }
  if (std::time(nullptr) - r.st.st_mtime < cUnreadableLockAgeS) {
    return {Found::Live, "in use (lock file " + path + " holds no pid yet)"};
  }
  return RemoveStale(path, r.st);
}

enum class Made { Created, Exists, Unusable };

struct Creation {
  Made made = Made::Unusable;
  std::unique_ptr<UucpLock> lock;
  int error = 0;
};

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates the lock file at path exclusively: a complete temporary file is linked to the name, so
// that nobody ever reads a half-written lock. Where the file system has no hard links, an
// exclusive create of the name itself stands in.
Creation CreateLock(const std::string& dir, const std::string& path) {
  Creation c;
  std::string tmp = dir + "/LTMP.zol.XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    c.error = errno;
    return c;
  }
  const std::string content = LockContent(::getpid());
  struct stat st {};
  const bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, content) && ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!written) {
    c.error = errno;
    ::unlink(tmp.c_str());
    return c;
  }
  if (::link(tmp.c_str(), path.c_str()) == 0) {
    ::unlink(tmp.c_str());
    c.made = Made::Created;
    c.lock = std::make_unique<UucpLock>(path, st.st_dev, st.st_ino);
    return c;
  }
  const int linkError = errno;
  ::unlink(tmp.c_str());
  if (linkError == EEXIST) {
    c.made = Made::Exists;
    return c;
  }
  if (linkError != EPERM && linkError != ENOTSUP && linkError != ENOSYS && linkError != EMLINK) {
    c.error = linkError;
    return c;
  }
  const int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (direct < 0) {
    c.error = errno;
    if (errno == EEXIST) c.made = Made::Exists;
    return c;
  }
  const bool ok = ::fchmod(direct, 0644) == 0 && WriteAll(direct, content) && ::fstat(direct, &st) == 0;
  ::close(direct);
  if (!ok) {
    c.error = errno;
    ::unlink(path.c_str());
    return c;
  }
  c.made = Made::Created;
  c.lock = std::make_unique<UucpLock>(path, st.st_dev, st.st_ino);
  return c;
}

void AddPlace(std::vector<LockPlace>& places, const std::string& dir, bool privateDir) {
  std::string resolved = dir;
  if (!privateDir) {
    char* real = ::realpath(dir.c_str(), nullptr);
    if (real == nullptr) return;
    resolved = real;
    std::free(real);
  }
  for (const auto& p : places) {
    if (p.dir == resolved) return;
  }
  places.push_back(LockPlace{resolved, privateDir});
}

} // namespace

UucpLock::~UucpLock() {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

std::vector<LockPlace> DefaultLockPlaces() {
  std::vector<LockPlace> places;
  AddPlace(places, "/var/lock", false);
  AddPlace(places, "/run/lock", false);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    // Only a runtime folder of this user (one inherited through su or sudo is someone else's).
    struct stat st {};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) AddPlace(places, runtime, false);
  }
  AddPlace(places, "/tmp/zol-ke-update-locks-" + std::to_string(::geteuid()), true);
  return places;
}

std::string LockFileName(const std::string& devicePath) {
  std::string rest = devicePath;
  if (rest.starts_with("/dev/")) {
    rest.erase(0, 5);
  } else {
    while (rest.starts_with("/")) rest.erase(0, 1);
  }
  for (char& c : rest) {
    if (c == '/') c = '_';
  }
  return "LCK.." + rest;
}

std::optional<pid_t> ParseLockPid(std::span<const char> content) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < content.size() && isBlank(content[i])) ++i;
  std::size_t end = i;
  while (end < content.size() && isDigit(content[end])) ++end;
  if (end > i && (end == content.size() || isBlank(content[end]))) {
    long long value = 0;
    const auto [p, ec] = std::from_chars(content.data() + i, content.data() + end, value);
    if (ec == std::errc() && p == content.data() + end && value > 0 && value <= std::numeric_limits<pid_t>::max()) {
      return static_cast<pid_t>(value);
    }
    return std::nullopt;
  }
  // The old binary form: the pid as a native int of four bytes and nothing else.
  if (content.size() == sizeof(std::int32_t)) {
    std::int32_t value = 0;
    std::memcpy(&value, content.data(), sizeof value);
    if (value > 0) return static_cast<pid_t>(value);
  }
  return std::nullopt;
}

std::string LockContent(pid_t pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
  return text;
}

Result<std::unique_ptr<UucpLock>> AcquireUucpLock(const std::string& lockName, const std::vector<LockPlace>& places) {
  if (lockName.find('/') != std::string::npos) return Fail("no lock file name for this port");
  for (int round = 0; round < cCreateRounds; ++round) {
    // A live lock anywhere refuses; stale ones are removed on the way.
    for (const auto& place : places) {
      if (!IsUsableDir(place)) continue;
      const Examined e = Examine(place.dir + "/" + lockName);
      if (e.found != Found::Nothing) return Fail(e.text);
    }
    // Ours goes to the first place that takes it.
    bool raced = false;
    std::string lastError;
    for (const auto& place : places) {
      if (!PreparePlace(place)) continue;
      Creation c = CreateLock(place.dir, place.dir + "/" + lockName);
      if (c.made == Made::Created) return std::move(c.lock);
      if (c.made == Made::Exists) {
        raced = true; // someone created it since we looked: look again
        break;
      }
      lastError = place.dir + ": " + ErrnoText(c.error);
    }
    if (!raced)
      return Fail("no lock file can be created" + (lastError.empty() ? std::string() : " (" + lastError + ")"));
  }
  return Fail("in use (its lock file keeps changing)");
}

} // namespace zol
