/*
 * Creates and removes a symbolic link and a FIFO at paths chosen by the user without overwriting
 * what is not recognised as left over. MakeOwnLink and the OwnFifo constructor both go through
 * Clear, which unlinks only a stale entry of the wanted kind, and then create theirs with a call
 * that fails if the path is taken. Removal checks again: the link by its target text, the FIFO by
 * the device and inode numbers noted at creation.
 */
#include "sim/OwnPaths.h"

#include "sim/Printable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace zolsim {

namespace {

// The target of the link at path; none when it is no link.
std::optional<std::string> LinkTarget(const std::string& path) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  // readlink() cuts a long target without an error, so a result that fills the whole buffer may be
  // incomplete and counts as none.
  if (n < 0 || static_cast<std::size_t>(n) == target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

bool IsPseudoTerminal(std::string_view target) {
  constexpr std::string_view cPts = "/dev/pts/";
  if (!target.starts_with(cPts)) return false;
  target.remove_prefix(cPts.size());
  // all_of is true for an empty range, hence the separate test: "/dev/pts/7" passes, "/dev/pts/"
  // and "/dev/pts/ptmx" do not.
  return !target.empty() && std::all_of(target.begin(), target.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string What(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a link to " + Printable(LinkTarget(path).value_or("?"));
  if (S_ISREG(st.st_mode)) return "a file";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

enum class Kind { Link, Fifo };

// Clears the way for a new link or FIFO at path: nothing there, or a stale one of this user's that
// is removed; throws PathRefused for anything else.
void Clear(const std::string& path, Kind kind, const char* option) {
  struct stat st {};
  // lstat() looks at the link itself, so a dangling one, whose pseudo-terminal went away with its
  // run, is still found.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw std::runtime_error(std::string(option) + " " + Printable(path) + ": " + std::strerror(errno));
  }
  const bool ours = st.st_uid == ::geteuid();
  const bool stale = kind == Kind::Link ? S_ISLNK(st.st_mode) && ours && IsPseudoTerminal(LinkTarget(path).value_or(""))
                                        : S_ISFIFO(st.st_mode) && ours;
  if (!stale) {
    const std::string what = S_ISFIFO(st.st_mode) && !ours ? "a FIFO of another user" : What(path, st);
    throw PathRefused(std::string(option) + " " + Printable(path) + ": " + what +
                      " is there, not left by an earlier run (" +
                      (kind == Kind::Link ? "a link to a pseudo-terminal, /dev/pts/N" : "a FIFO of your own") +
                      "); it is left as it is: give another path or remove it");
  }
  // ENOENT means the entry vanished after the lstat() above; the path is clear either way.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw std::runtime_error(std::string(option) + " " + Printable(path) +
                             ": cannot remove the one of an earlier run: " + std::strerror(errno));
}

} // namespace

void MakeOwnLink(const std::string& path, const std::string& target, const char* option) {
  Clear(path, Kind::Link, option);
  // symlink() never replaces: whatever came in between is left alone.
  if (::symlink(target.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot create link " + Printable(path) + ": " + std::strerror(errno));
}

void RemoveOwnLink(const std::string& path, const std::string& target) {
  // A missing path or a non-link gives nullopt, which never equals target, so nothing is removed
  // then.
  if (LinkTarget(path) == target) ::unlink(path.c_str());
}

OwnFifo::OwnFifo(std::string path, const char* option) : path_(std::move(path)) {
  Clear(path_, Kind::Fifo, option);
  if (::mkfifo(path_.c_str(), 0600) != 0)
    throw std::runtime_error("cannot create control FIFO " + Printable(path_) + ": " + std::strerror(errno));
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
}

OwnFifo::~OwnFifo() {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_)
    ::unlink(path_.c_str());
}

int OwnFifo::OpenReadWrite() const {
  const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  // The path may have changed since creation, so the check is made on the open descriptor, which
  // can no longer be swapped.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_dev != dev_ || st.st_ino != ino_)) {
    ::close(fd);
    errno = EEXIST; // something else took its place
    return -1;
  }
  return fd;
}

} // namespace zolsim
