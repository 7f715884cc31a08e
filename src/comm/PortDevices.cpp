/*
 * Matches port names as text, ignoring case and device-path prefix, to look up a port's device.
 */
#include "comm/PortDevices.h"

#include <cctype>

namespace zol {

std::string_view BarePortName(std::string_view name) {
  if (name.starts_with("\\\\.\\") || name.starts_with("\\\\?\\")) name.remove_prefix(4);
  return name;
}

bool SamePortName(std::string_view a, std::string_view b) {
  a = BarePortName(a);
  b = BarePortName(b);
  // An empty name, or a bare prefix, matches nothing.
  if (a.empty() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The result points into `devices`: it dangles once that vector goes or reallocates.
const PortDevice* FindPortDevice(const std::vector<PortDevice>& devices, std::string_view port) {
  for (const auto& device : devices)
    if (SamePortName(device.port, port)) return &device;
  return nullptr;
}

} // namespace zol
