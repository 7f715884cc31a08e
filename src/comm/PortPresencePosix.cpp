#include "comm/PortPresence.h"

#include <sys/stat.h>

#include "comm/SerialPort.h"

namespace zol {

std::optional<std::string> PortDeviceId(const std::string& name) {
  struct stat st {};
  // A link to a device that went away fails.
  if (::stat(SerialDevicePath(name).c_str(), &st) != 0) return std::nullopt;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_rdev);
}

} // namespace zol
