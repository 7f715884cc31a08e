#pragma once
// File system paths from and to the UTF-8 text used everywhere inside. On Windows a path built from
// a plain std::string would be read in the ANSI code page, which cannot hold most user names; these
// go through UTF-16. On POSIX systems a path is bytes and stays as it is.
#include <filesystem>
#include <string>
#include <string_view>

namespace zol::platform {

// Throws TextConversionError (Windows) when the text is no UTF-8.
std::filesystem::path PathFromUtf8(std::string_view text);
// Windows: throws TextConversionError for a name with a lone surrogate (the file system allows
// them; no UTF-8 text can name such a file).
std::string Utf8FromPath(const std::filesystem::path& path);

} // namespace zol::platform
