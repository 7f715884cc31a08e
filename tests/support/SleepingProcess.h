#pragma once
// A foreign process for tests: "sleep" started with chosen files open (a terminal program holding
// a port, say), killed and reaped when the object goes. DeadPid gives the pid of a process that has
// ended, for lock files whose owner is gone.
#include <sys/types.h>

#include <string>
#include <vector>

namespace zol::test {

class SleepingProcess {
public:
  // The paths are opened read-write in the child: the first as its standard input, the others as
  // descriptors 3, 4, ...
  explicit SleepingProcess(const std::vector<std::string>& openPaths = {});
  ~SleepingProcess();
  SleepingProcess(const SleepingProcess&) = delete;
  SleepingProcess& operator=(const SleepingProcess&) = delete;

  pid_t Pid() const { return pid_; }

private:
  pid_t pid_ = -1;
};

// Starts a process that ends at once, reaps it and returns its (now unused) pid.
pid_t DeadPid();

} // namespace zol::test
