#pragma once
// Whether a port's device is there, and which device it is, for telling a logger that was unplugged
// during its run from one whose port failed in another way.
#include <optional>
#include <string>

namespace zol {

// What the port name stands for at this moment, as a text that differs for another device; none
// when its device is not there. POSIX: the device node that SerialDevicePath(name) and its links
// lead to (its file system, inode and device number), so that a logger unplugged and plugged in
// again on the same name (a link that is made anew, a device node created again) reads as another
// device. Windows: the COM port's DOS device and what it stands for.
std::optional<std::string> PortDeviceId(const std::string& name);

} // namespace zol
