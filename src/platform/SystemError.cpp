#include "platform/SystemError.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/Utf8.h"
#else
#include <cstring>
#endif

namespace zol::platform {

#ifdef _WIN32
std::string SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n != 0 ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "Windows error " + std::to_string(code);
  try {
    return Utf8FromWide(text);
  } catch (const TextConversionError&) {
    return "Windows error " + std::to_string(code);
  }
}
#else
std::string SystemErrorText(int code) { return std::strerror(code); }
#endif

} // namespace zol::platform
