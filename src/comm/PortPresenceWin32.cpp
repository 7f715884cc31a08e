#include "comm/PortPresence.h"

#include <windows.h>

#include <array>

#include "platform/Utf8.h"

namespace zol {

std::optional<std::string> PortDeviceId(const std::string& name) {
  // "\\.\COM12" and "COM12" name the same DOS device.
  std::string device = name;
  if (device.starts_with("\\\\.\\")) device.erase(0, 4);
  std::wstring wide;
  try {
    wide = platform::WideFromUtf8(device);
  } catch (const platform::TextConversionError&) {
    return std::nullopt;
  }
  std::array<wchar_t, 512> target{};
  if (::QueryDosDeviceW(wide.c_str(), target.data(), static_cast<DWORD>(target.size())) != 0) {
    // The first of its targets (each ended by a null) names the device, "\Device\VCP0".
    try {
      return platform::Utf8FromWide(target.data());
    } catch (const platform::TextConversionError&) {
      return std::string();
    }
  }
  if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER) return std::string(); // there, with a long target
  return std::nullopt;
}

} // namespace zol
