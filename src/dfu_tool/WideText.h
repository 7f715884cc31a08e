#pragma once
// Text of the tool: UTF-8 inside, UTF-16 at the system's calls on Windows. The conversions are
// strict: bytes that are no UTF-8 (a stray continuation byte, a cut-off or overlong sequence, an
// encoded surrogate, a value above U+10FFFF) and a lone surrogate in UTF-16 are errors, never
// replaced by something else, so that a name given to the tool can never turn into another file.
//
// File system paths are made only here: on Windows `std::filesystem::path(std::string)`,
// `path::string()`, `fopen` and `_access` take the ANSI code page (or the C locale), which holds
// few of the letters a folder name may have.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zoldfu {

class TextError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throw TextError naming the first bad unit and its offset.
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

// A path from its UTF-8 name (on POSIX the bytes as they are). Throws TextError on Windows.
std::filesystem::path PathFromUtf8(std::string_view name);
// The UTF-8 name of a path, for messages and for the system's narrow calls on POSIX. Throws
// TextError on Windows for a name with a lone surrogate.
std::string Utf8FromPath(const std::filesystem::path& path);

#ifdef _WIN32
// The same for the system's wide strings (UTF-16 on Windows).
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The system's text for a Windows error code (GetLastError), as UTF-8 without the line end; for
// a code the system has no text for, "Windows error N".
std::string SystemErrorText(unsigned long error);
#endif

} // namespace zoldfu
