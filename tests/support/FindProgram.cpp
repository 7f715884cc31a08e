/*
 * Tries the PATH entries from left to right and returns the first joined path that access finds
 * executable.
 */
#include "support/FindProgram.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace zol::test {

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // An empty entry between two colons gives the bare name, looked up in the current directory.
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return {};
}

} // namespace zol::test
