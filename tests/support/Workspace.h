#pragma once
// A working folder per test for runs of the command line: a TestFolder (kept when the test failed)
// with the settings folder, a temporary folder for the updater (TMPDIR), so that anything a run
// leaves behind can be seen, and a place for the run's history file.
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestFolder.h"

namespace zol::test {

// Writes the settings file below configHome: internal mode on (the valid code) or off.
void WriteInternSetting(const std::filesystem::path& configHome, bool on);

class Workspace {
public:
  // tempName: the temporary folder's name below the working folder (blanks, letters beyond ASCII).
  explicit Workspace(const std::string& tempName = "tmp");

  const std::filesystem::path& Path() const { return folder_.Path(); }
  std::string ConfigHome() const { return folder_.ConfigHome(); }
  const std::filesystem::path& Temp() const { return temp_; }
  std::string History() const { return (Path() / "history.jsonl").string(); }
  // The environment of a command line run here: TestFolder::CliEnv() and TMPDIR.
  std::vector<std::string> Env() const;
  void SetIntern(bool on = true) const { WriteInternSetting(ConfigHome(), on); }
  // Names of everything in the temporary folder.
  std::vector<std::string> TempEntries() const;

private:
  TestFolder folder_{"zol-e2e"};
  std::filesystem::path temp_;
};

} // namespace zol::test
