// POSIX side of the port claim: a process-local set of claimed devices, a UUCP lock file, and a
// look for programs that already hold the device open.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>

#include "comm/PortClaimPosix.h"
#include "comm/PortHolders.h"

namespace zol {

namespace {

// Lock names of the devices that workers of this process hold: the lock file names this process
// already, so two claims of ours could not tell each other apart by the file alone.
std::mutex gClaimedMutex;
std::set<std::string> gClaimed;

class PosixHolding final : public PortClaim::Holding {
public:
  PosixHolding(std::string key, std::unique_ptr<UucpLock> lock) : key_(std::move(key)), lock_(std::move(lock)) {}
  ~PosixHolding() override {
    lock_.reset();
    std::lock_guard guard(gClaimedMutex);
    gClaimed.erase(key_);
  }
  PosixHolding(const PosixHolding&) = delete;
  PosixHolding& operator=(const PosixHolding&) = delete;

private:
  std::string key_;
  std::unique_ptr<UucpLock> lock_;
};

} // namespace

std::string ResolvePortDevice(const std::string& portName) {
  const std::string path = !portName.empty() && portName.front() == '/' ? portName : "/dev/" + portName;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved = real;
  std::free(real);
  return resolved;
}

Result<PortClaim> ClaimPortIn(const std::string& portName, const std::vector<LockPlace>& places) {
  if (portName.empty() || portName.find('\0') != std::string::npos) return PortClaim();
  const std::string device = ResolvePortDevice(portName);
  struct stat st {};
  // No device, nothing to guard: opening it fails right after, with the error it deserves.
  if (::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return PortClaim();

  const std::string key = LockFileName(device);
  {
    std::lock_guard guard(gClaimedMutex);
    if (!gClaimed.insert(key).second)
      return Fail("in use by another run of this program, pid " + std::to_string(::getpid()));
  }
  auto forget = [&key] {
    std::lock_guard guard(gClaimedMutex);
    gClaimed.erase(key);
  };

  Result<std::unique_ptr<UucpLock>> lock = AcquireUucpLock(key, places);
  if (!lock) {
    forget();
    return lock.Error();
  }
  // Programs that opened the device without a lock file (a terminal program, a modem manager
  // probing the port) would read our answers away; refuse while one holds it.
  const auto holders = FindPortHolders(device);
  if (!holders.empty()) {
    lock->reset();
    forget();
    return Fail(HolderText(holders.front().pid, holders.front().name));
  }
  return PortClaim(std::make_unique<PosixHolding>(key, std::move(*lock)));
}

Result<PortClaim> ClaimPort(const std::string& portName) { return ClaimPortIn(portName, DefaultLockPlaces()); }

} // namespace zol
