// POSIX: mkdtemp makes the folder with mode 0700 under a name nobody had.
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/SystemError.h"
#include "platform/TempFolder.h"

namespace zol::platform {

std::filesystem::path TempFolder::Create(const std::filesystem::path& base, std::string_view prefix) {
  const std::string pattern = (base / (std::string(prefix) + "XXXXXX")).native();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw TempFolderError(SystemErrorText(errno));
  return std::filesystem::path(buffer.data());
}

} // namespace zol::platform
