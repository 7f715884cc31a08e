#pragma once
// A folder of this process's own for files that live as long as one job: made under a given base
// folder with a fresh name after a fixed prefix ("<prefix>" and six letters or digits), created in
// one step so that nobody can take the name first, private to the user (mode 0700 on POSIX; on
// Windows it inherits the user's temporary folder's rights), and removed with everything in it when
// its owner goes. Removal never follows a symbolic link inside.
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace zol::platform {

// No folder could be made; the text is the system's reason ("No space left on device").
class TempFolderError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TempFolder {
public:
  // Throws TempFolderError when no folder can be made in base.
  TempFolder(const std::filesystem::path& base, std::string_view prefix);
  ~TempFolder();
  // Moving hands the folder over: only the new owner removes it.
  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const noexcept { return path_; }

private:
  // The per-OS part: creates the folder and returns its path, or throws TempFolderError.
  static std::filesystem::path Create(const std::filesystem::path& base, std::string_view prefix);
  void Remove() noexcept;

  std::filesystem::path path_;
};

} // namespace zol::platform
