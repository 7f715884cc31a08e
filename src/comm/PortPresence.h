#pragma once
// Whether a port's device is there at all, for telling a logger that was unplugged during its run
// from one whose port failed in another way.
#include <string>

namespace zol {

// True while the device that the port name stands for exists (POSIX: SerialDevicePath(name) and
// whatever its links point at; Windows: the COM port's DOS device).
bool PortPresent(const std::string& name);

} // namespace zol
