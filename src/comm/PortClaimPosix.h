#pragma once
// POSIX side of the port claim, with the lock places open to tests.
#include <string>
#include <vector>

#include "comm/PortClaim.h"
#include "comm/UucpLock.h"

namespace zol {

// The device path a port name stands for ("ttyUSB0" → /dev/ttyUSB0), with symlinks resolved so
// that every name of one device (/dev/serial/by-id/...) meets the same lock.
std::string ResolvePortDevice(const std::string& portName);

// ClaimPort with the given lock places.
Result<PortClaim> ClaimPortIn(const std::string& portName, const std::vector<LockPlace>& places);

} // namespace zol
