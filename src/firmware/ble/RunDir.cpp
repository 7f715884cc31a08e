/*
 * Creates a folder for one run of the process and writes files into it. The constructor picks a
 * base folder, sweeps out folders whose processes have ended, then makes its own; the destructor
 * deletes that one with its contents. The process id inside the folder name ties these steps
 * together, since a later run reads it back to judge whether the folder still has an owner.
 * Failing to create the folder or write a file throws ERunFolder, while errors in the sweep and
 * the destructor are dropped.
 */
#include "firmware/ble/RunDir.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#else
#include <windows.h>

#include "platform/SystemError.h"
#endif

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/Path.h"
#include "platform/Utf8.h"

namespace zol {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view cRunPrefix = "zolke_";

fs::path TempBase() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  if (ec || p.empty()) p = "/tmp";
  return p;
}

std::uint32_t OwnPid() {
#ifndef _WIN32
  return static_cast<std::uint32_t>(::getpid());
#else
  return static_cast<std::uint32_t>(::GetCurrentProcessId());
#endif
}

#ifndef _WIN32
bool AllowsExec(const fs::path& dir) {
  struct statvfs st{};
  if (::statvfs(dir.c_str(), &st) != 0) return true; // cannot tell: try it
  return (st.f_flag & ST_NOEXEC) == 0;
}

fs::path CacheBase() {
  // Relative values are passed over, as they would resolve against the current directory;
  // HOME=/home/u gives /home/u/.cache.
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') return fs::path(x);
  if (const char* h = std::getenv("HOME"); h && *h == '/') return fs::path(h) / ".cache";
  return TempBase();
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
#else
bool ProcessGone(std::uint32_t pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // Other failures, such as access denied, count as still running, so the folder is kept.
  if (h == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
  DWORD code = 0;
  // An ended process can still be opened while another handle to it exists, so the exit code has
  // to decide.
  const bool ended = GetExitCodeProcess(h, &code) && code != STILL_ACTIVE;
  CloseHandle(h);
  return ended;
}
#endif

} // namespace

// The fallback text keeps a bad name from throwing while an error message is built. It also lacks
// the run prefix, so OwnerOf rejects it in the Windows sweep.
std::string PathText(const fs::path& path) {
  try {
    return platform::Utf8FromPath(path);
  } catch (const platform::TextConversionError&) {
    return "(a folder whose name is not valid Unicode)";
  }
}

fs::path TRunDir::ChooseBase() {
#ifndef _WIN32
  fs::path base = TempBase();
  if (!AllowsExec(base)) {
    fs::path cache = CacheBase();
    std::error_code ec;
    fs::create_directories(cache, ec);
    // When the cache folder cannot be created, the temporary folder is returned after all.
    if (!ec) return cache;
  }
  return base;
#else
  return TempBase();
#endif
}

// Splits the name at the first underscore after the prefix: "zolke_4321_Ab12Cd" gives 4321, while
// "zolke_4321_" (no suffix) and "zolke__x" (no id) give none.
std::optional<std::uint32_t> TRunDir::OwnerOf(std::string_view name) {
  if (!name.starts_with(cRunPrefix)) return std::nullopt;
  name.remove_prefix(cRunPrefix.size());
  const auto sep = name.find('_');
  if (sep == 0 || sep == std::string_view::npos || sep + 1 == name.size()) return std::nullopt;
  std::uint32_t pid = 0;
  const auto digits = name.substr(0, sep);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The whole part must be a number that fits, so "12x" fails. Zero is refused because kill(0, 0)
  // asks about the caller's process group, not one process.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid == 0) return std::nullopt;
  for (const char c : name.substr(sep + 1)) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!plain) return std::nullopt;
  }
  return pid;
}

void TRunDir::RemoveStale(const fs::path& base) {
  const std::uint32_t self = OwnPid();
#ifndef _WIN32
  DirHandle dir(base);
  if (!dir.Get()) return;
  const int dfd = ::dirfd(dir.Get());
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir.Get())) {
    const auto owner = OwnerOf(e->d_name);
    // Folders of this process are skipped, since another TRunDir in it may still be using one.
    if (!owner || *owner == self) continue;
    struct stat st{};
    // A symbolic link is examined itself, not its target, so it fails the directory test below.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (ProcessGone(*owner)) stale.emplace_back(e->d_name);
  }
  // Deleting waits until the listing is finished, so the directory does not change while readdir
  // walks it.
  for (const auto& name : stale) {
    std::error_code ec;
    fs::remove_all(base / name, ec); // removes links inside as links, never what they point at
  }
#else
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = OwnerOf(PathText(it->path().filename()));
    if (!owner || *owner == self) continue;
    // Separate error codes keep a failure on one entry out of ec, which would end the loop.
    std::error_code sec;
    if (!fs::is_directory(it->symlink_status(sec)) || sec) continue;
    if (ProcessGone(*owner)) {
      std::error_code rec;
      fs::remove_all(it->path(), rec);
    }
  }
#endif
}

TRunDir::TRunDir() {
  const fs::path base = ChooseBase();
  RemoveStale(base);
  const std::string name = std::string(cRunPrefix) + std::to_string(OwnPid()) + "_";
#ifndef _WIN32
  std::string templ = (base / (name + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so it needs a writable buffer with a terminating null.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    throw ERunFolder("Cannot create a temporary folder in " + PathText(base) + ": " + std::strerror(errno));
  }
  dir_ = fs::path(buf.data()); // mkdtemp creates it with mode 0700
#else
  // A unique name from the process id and a counter; CreateDirectoryW fails if it exists.
  static unsigned counter = 0;
  DWORD err = ERROR_ALREADY_EXISTS;
  // Only a name already taken leads to another attempt; any other error ends the loop at once.
  for (int attempt = 0; attempt < 100 && err == ERROR_ALREADY_EXISTS; ++attempt) {
    // Tick count 5098765 and counter 3 give the suffix 987653, with no second underscore because
    // OwnerOf accepts only letters and digits there.
    const fs::path candidate = base / (name + std::to_string(GetTickCount64() % 100000) + std::to_string(++counter));
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      dir_ = candidate;
      return;
    }
    err = GetLastError();
  }
  throw ERunFolder("Cannot create a temporary folder in " + PathText(base) + ": " + platform::SystemErrorText(err));
#endif
}

TRunDir::~TRunDir() {
  std::error_code ec;
  fs::remove_all(dir_, ec); // nothing to report on the way out
}

void WriteWholeFile(const fs::path& path, const void* data, std::size_t size, bool executable) {
#ifndef _WIN32
  std::error_code ec;
  // O_EXCL below fails on an existing name, so the old file goes first; if that fails, open
  // reports it.
  fs::remove(path, ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, executable ? 0700 : 0600);
  if (fd < 0) throw ERunFolder("Cannot create " + PathText(path) + ": " + std::strerror(errno));
  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  // write may take fewer bytes than asked, so the rest is offered again; size 0 leaves an empty
  // file.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      throw ERunFolder("Cannot write " + PathText(path) + ": " + std::strerror(err));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) throw ERunFolder("Cannot write " + PathText(path) + ": " + std::strerror(errno));
#else
  (void)executable;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw ERunFolder("Cannot create " + PathText(path) + ": " + platform::SystemErrorText(GetLastError()));
  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  DWORD err = ERROR_SUCCESS;
  while (left > 0) {
    // WriteFile takes a 32-bit count, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD written = 0;
    // Success with nothing written also stops the loop, which would otherwise never end.
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) {
      err = GetLastError();
      break;
    }
    p += written;
    left -= written;
  }
  if (!CloseHandle(h) && err == ERROR_SUCCESS) err = GetLastError();
  if (left > 0 || err != ERROR_SUCCESS)
    throw ERunFolder("Cannot write " + PathText(path) + ": " + platform::SystemErrorText(err == ERROR_SUCCESS ? ERROR_WRITE_FAULT : err));
#endif
}

} // namespace zol
