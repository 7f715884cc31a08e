/*
 * Fetches Windows message texts and converts UTF-16 to UTF-8, compiled on Windows only.
 */
#ifdef _WIN32
#include "firmware/ble/WinText.h"

#include <windows.h>

namespace zol {

std::string Utf8FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call only measures the bytes needed, the second fills them. The length is passed
  // explicitly, so no terminator is counted.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string SystemErrorText(unsigned long err) {
  wchar_t* buf = nullptr;
  // The system allocates the buffer and stores its address in buf, hence the cast and the
  // LocalFree below.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return Utf8FromWide(text);
}

} // namespace zol
#endif
