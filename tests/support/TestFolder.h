#pragma once
// A scratch folder per test under the system's temporary folder: named after the prefix, this
// process and the test, with an empty settings folder "config" for XDG_CONFIG_HOME. Removed when it
// goes out of scope unless the test failed, so that what a failed run left behind can be looked at.
#include <filesystem>
#include <string>
#include <vector>

namespace zol::test {

class TestFolder {
public:
  explicit TestFolder(const std::string& prefix);
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& Path() const { return dir_; }
  std::string ConfigHome() const { return (dir_ / "config").string(); }
  // The environment entries of a command line run here: this settings folder, and short waits.
  std::vector<std::string> CliEnv() const { return {"XDG_CONFIG_HOME=" + ConfigHome(), "ZOL_TEST_FAST_WAITS=1"}; }

private:
  std::filesystem::path dir_;
};

} // namespace zol::test
