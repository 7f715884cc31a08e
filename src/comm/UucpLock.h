#pragma once
// POSIX: lock files for serial devices in the UUCP convention, which terminal programs, modem
// managers and other updaters honour: "LCK..<device>" holding the owner's pid as ten characters,
// right-aligned, and a newline. The file is created atomically (a private temporary file linked to
// the lock name), symlinks are never followed, and a lock whose owner is gone is replaced.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace zol {

// A folder where lock files live. The private folder is made on first use (mode 0700) and used
// only while it is a real folder of ours that nobody else may enter.
struct LockPlace {
  std::string dir;
  bool privateDir = false;
};

// Where locks are looked for, in the order a new one is tried: the system's lock folders
// (/var/lock, /run/lock), the user's runtime folder ($XDG_RUNTIME_DIR), and a private folder of
// this user under /tmp (fixed, not $TMPDIR, so that every updater of the user finds it).
std::vector<LockPlace> DefaultLockPlaces();

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3: the path below /dev (or the whole
// path outside it) with '/' turned into '_'.
std::string LockFileName(const std::string& devicePath);

// The pid in a lock file's content: ASCII (HDB, or any number surrounded by blanks) or a binary
// int of four bytes. nullopt when there is none.
std::optional<pid_t> ParseLockPid(std::span<const char> content);

// The text of a lock file for a pid: "%10d\n".
std::string LockContent(pid_t pid);

// A lock file of ours; removed when destroyed, if it is still the one we made.
class UucpLock {
public:
  UucpLock(std::string path, dev_t dev, ino_t ino) : path_(std::move(path)), dev_(dev), ino_(ino) {}
  ~UucpLock();
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;
  const std::string& Path() const { return path_; }

private:
  std::string path_;
  dev_t dev_;
  ino_t ino_;
};

// Looks for a live lock of that name in every place and, when there is none, creates ours in the
// first place that takes it. Stale locks (owner gone, or no pid and older than a few seconds) are
// removed on the way. Refused with why not, e.g. "in use by minicom, pid 1234".
Result<std::unique_ptr<UucpLock>> AcquireUucpLock(const std::string& lockName, const std::vector<LockPlace>& places);

} // namespace zol
