#pragma once
// A scratch folder for the Windows tests under the system's temporary folder, by a name that may
// hold blanks and non-ASCII letters: emptied when made, removed with everything in it at the end of
// the test.
#include <filesystem>
#include <string>
#include <system_error>

namespace zol::test {

class Scratch {
public:
  explicit Scratch(const std::u8string& name)
      : dir_(std::filesystem::temp_directory_path() / std::filesystem::path(name)) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& Dir() const { return dir_; }

private:
  std::filesystem::path dir_;
};

} // namespace zol::test
