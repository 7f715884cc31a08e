#pragma once
// The folders of a whole test program's run (a desktop session's config and runtime folders under
// a fresh temporary folder, the runtime folder private): removed at the end.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zol::test {

struct ScratchHome {
  std::filesystem::path path;
  explicit ScratchHome(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path = pattern;
    std::filesystem::create_directories(path / "config");
    std::filesystem::create_directories(path / "runtime");
    std::filesystem::permissions(path / "runtime", std::filesystem::perms::owner_all);
  }
  ~ScratchHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;
};

} // namespace zol::test
