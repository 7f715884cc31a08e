#pragma once
// The paths the simulator makes for its user: the --link to its pseudo-terminal and the --control
// FIFO. A run that ended without cleaning up (killed) leaves them behind, so the next run replaces
// what an earlier one left: a link of the user's to a pseudo-terminal (/dev/pts/N) at a --link
// path, a FIFO of the user's at a --control path. Anything else at the path (a file, a folder, a
// link to anything else) is the user's and is refused, never removed.
#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace zolsim {

// Something at the path that is not the simulator's to replace: a usage error (exit status 2).
class PathRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Makes the symbolic link path -> target (a pseudo-terminal), replacing a stale one; throws
// PathRefused, or std::runtime_error when the link cannot be made.
void MakeOwnLink(const std::string& path, const std::string& target, const char* option = "--link");
// Removes the link when it is still the one to target.
void RemoveOwnLink(const std::string& path, const std::string& target);

// A FIFO the simulator made (mode 0600), removed when it goes away and only while it is still
// the one it made.
class OwnFifo {
public:
  // Throws PathRefused, or std::runtime_error when the FIFO cannot be made.
  explicit OwnFifo(std::string path, const char* option = "--control");
  ~OwnFifo();
  OwnFifo(const OwnFifo&) = delete;
  OwnFifo& operator=(const OwnFifo&) = delete;

  const std::string& Path() const { return path_; }
  // Opened for reading and writing, without blocking; the descriptor belongs to the caller.
  int OpenReadWrite() const;

private:
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

} // namespace zolsim
