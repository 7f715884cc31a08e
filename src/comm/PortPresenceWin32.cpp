#include "comm/PortPresence.h"

#include <windows.h>

#include <array>

#include "platform/Utf8.h"

namespace zol {

bool PortPresent(const std::string& name) {
  // "\\.\COM12" and "COM12" name the same DOS device.
  std::string device = name;
  if (device.starts_with("\\\\.\\")) device.erase(0, 4);
  std::wstring wide;
  try {
    wide = platform::WideFromUtf8(device);
  } catch (const platform::TextConversionError&) {
    return false;
  }
  std::array<wchar_t, 512> target{};
  return ::QueryDosDeviceW(wide.c_str(), target.data(), static_cast<DWORD>(target.size())) != 0 ||
         ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

} // namespace zol
