#pragma once
// A private temporary folder (mode 0700, unique name with a given prefix) under the system's
// temporary location, removed with everything it holds when the object goes.
#include <filesystem>
#include <string>

namespace zoldfu {

class TempFolder {
public:
  // Throws std::runtime_error when the folder cannot be created.
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

private:
  std::filesystem::path path_;
};

} // namespace zoldfu
