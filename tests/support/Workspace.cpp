/*
 * Prepares the settings file, temporary folder and environment for command-line runs. The
 * constructor relies on folder_ being declared before temp_, whose path is built from it.
 */
#include "support/Workspace.h"

#include <fstream>

#include "options/StartupOptions.h"

namespace zol::test {

namespace fs = std::filesystem;

void WriteInternSetting(const fs::path& configHome, bool on) {
  fs::create_directories(configHome / "Quendaro");
  // The unnamed stream closes at the end of the statement, so the settings are written out before
  // the function returns.
  std::ofstream(configHome / "Quendaro" / "Zol.conf") << "[General]\nintern=" << (on ? InternCode() : 1) << "\n";
}

Workspace::Workspace(const std::string& tempName) : temp_(folder_.Path() / tempName) { fs::create_directories(temp_); }

std::vector<std::string> Workspace::Env() const {
  std::vector<std::string> env = folder_.CliEnv();
  env.push_back("TMPDIR=" + temp_.string());
  return env;
}

std::vector<std::string> Workspace::TempEntries() const {
  std::vector<std::string> names;
  // Lists the top level only, in no guaranteed order.
  for (const auto& e : fs::directory_iterator(temp_)) names.push_back(e.path().filename().string());
  return names;
}

} // namespace zol::test
