#pragma once
// A Wine prefix with a display for a test program: a private Xvfb and the prefix's Wine server,
// started fresh (Wine's desktop process stays on the display of the first program of a server) and
// ended with the object, so that nothing of Wine outlives the tests. Wine programs run through
// scripts/windows-wine with their output in a log file.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/X11Windows.h"
#include "app/XvfbServer.h"

namespace zol::test {

class WineDesktop {
public:
  // Starts Xvfb, ends a server the prefix may still have, prepares the prefix (created when absent)
  // and makes Wine's dialog fonts sans-serif. Throws std::runtime_error when any of it fails; logs
  // of the preparation go into logDir.
  WineDesktop(std::string prefix, std::filesystem::path logDir);
  ~WineDesktop();
  WineDesktop(const WineDesktop&) = delete;
  WineDesktop& operator=(const WineDesktop&) = delete;

  const std::string& Prefix() const { return prefix_; }
  const std::string& Display() const { return xvfb_.Display(); }
  X11Windows& X() { return x_; }

  // DISPLAY and WINEPREFIX for a Wine program.
  std::vector<std::string> Env() const;
  // The command line that runs this Windows program (a path of the host) under Wine.
  std::vector<std::string> Command(const std::vector<std::string>& args) const;
  // Runs a Wine program and waits for it; its exit status. Throws when it hangs.
  int Run(const std::vector<std::string>& args, const std::filesystem::path& log,
          std::chrono::milliseconds timeout = std::chrono::minutes(3)) const;

private:
  std::string prefix_;
  std::filesystem::path logDir_;
  XvfbServer xvfb_;
  X11Windows x_;
};

// The whole text of a file (empty when there is none).
std::string ReadFile(const std::filesystem::path& file);

} // namespace zol::test
