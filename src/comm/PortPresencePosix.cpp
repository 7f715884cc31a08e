#include "comm/PortPresence.h"

#include <sys/stat.h>

#include "comm/SerialPort.h"

namespace zol {

bool PortPresent(const std::string& name) {
  struct stat st {};
  return ::stat(SerialDevicePath(name).c_str(), &st) == 0; // a link to a device that went away fails
}

} // namespace zol
