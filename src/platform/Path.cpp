/*
 * Converts between paths and UTF-8 text: Windows goes through the strict UTF-16 conversions, which
 * may throw, while elsewhere the bytes pass through unchecked.
 */
#include "platform/Path.h"

#include "platform/Utf8.h"

namespace zol::platform {

std::filesystem::path PathFromUtf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(WideFromUtf8(text));
#else
  return std::filesystem::path(std::string(text));
#endif
}

std::string Utf8FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return Utf8FromWide(path.native());
#else
  return path.native();
#endif
}

} // namespace zol::platform
