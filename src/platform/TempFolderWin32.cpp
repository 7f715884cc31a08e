// Windows: CreateDirectoryW fails when the name exists, so a fresh name is found by trying random
// ones. The base is a wide path, so folders under a user name in any script work.
#include <windows.h>

#include <random>
#include <string>

#include "platform/Path.h"
#include "platform/SystemError.h"
#include "platform/TempFolder.h"

namespace zol::platform {

std::filesystem::path TempFolder::Create(const std::filesystem::path& base, std::string_view prefix) {
  static constexpr std::string_view cLetters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, cLetters.size() - 1);
  DWORD err = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && err == ERROR_ALREADY_EXISTS; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name += cLetters[pick(random)];
    const std::filesystem::path candidate = base / PathFromUtf8(name);
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    err = ::GetLastError();
  }
  throw TempFolderError(SystemErrorText(err));
}

} // namespace zol::platform
