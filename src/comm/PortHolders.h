#pragma once
// POSIX: which other processes have a serial device open, found the way fuser does: every
// /proc/<pid>/fd entry this user may look at that is the same character device. The far end of a
// pseudo-terminal (a process that holds the master side of that very terminal, such as a device
// simulator) is the line's peer, not a competing reader, and is not counted, also when it keeps
// the terminal side open as well.
#include <sys/types.h>

#include <string>
#include <vector>

namespace zol {

struct PortHolder {
  pid_t pid = 0;
  std::string name; // from /proc/<pid>/comm, control characters escaped; empty when unknown
};

// Other processes (not this one) that hold the device open; empty when there are none or the path
// is no character device. Processes of other users are seen only where the system lets us look.
std::vector<PortHolder> FindPortHolders(const std::string& devicePath);

// The name of a process as /proc/<pid>/comm gives it, control characters escaped; empty if unknown.
std::string ProcessName(pid_t pid);

// "in use by minicom, pid 1234" (or "in use by pid 1234" when the name is unknown).
std::string HolderText(pid_t pid, const std::string& name);

} // namespace zol
