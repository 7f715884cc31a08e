/*
 * Creates a uniquely named folder on construction and deletes it with its contents on destruction.
 * The parent comes from GetTempPathW on Windows, and from TMPDIR or /tmp elsewhere. Creating the
 * folder is itself the test that the name is free, so no other process can take it between a check
 * and its use.
 */
#include "dfu_tool/TempFolder.h"

#include "dfu_tool/WideText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zoldfu {

namespace {

std::filesystem::path SystemTempLocation() {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH + 1];
  const DWORD len = GetTempPathW(MAX_PATH + 1, buffer);
  if (len == 0 || len > MAX_PATH) {
    throw std::runtime_error("The temporary folder cannot be determined");
  }
  return std::filesystem::path(std::wstring(buffer, len));
#else
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; joined with the prefix it would give a path relative to the
  // working directory.
  if (dir != nullptr && *dir != '\0') {
    return dir;
  }
  return "/tmp";
#endif
}

} // namespace

TempFolder::TempFolder(const std::string& prefix) {
  const auto base = SystemTempLocation();
#ifdef _WIN32
  // CreateDirectoryW fails when the name exists, so a unique name is found by trying.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / PathFromUtf8(prefix + std::to_string(GetCurrentProcessId()) + "_" +
                                               std::to_string(GetTickCount64()) + "_" + std::to_string(attempt));
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    // Only a name clash is worth another attempt; any other error goes straight to the throw
    // below.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  throw std::runtime_error("Could not create a temporary folder in " + Utf8FromPath(base));
#else
  std::string pattern = Utf8FromPath(base / PathFromUtf8(prefix + "XXXXXX"));
  // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("Could not create a temporary folder in " + Utf8FromPath(base) + ": " +
                             std::strerror(errno));
  }
  path_ = buffer.data();
#endif
}

TempFolder::~TempFolder() {
  // remove_all deletes symbolic links themselves and never what they point at.
  std::error_code ignored;
  // With an error_code, a failed removal is ignored instead of thrown out of the destructor, which
  // would end the program.
  std::filesystem::remove_all(path_, ignored);
}

} // namespace zoldfu
