/*
 * Runs openbox as a child process with a fresh, empty settings folder, and returns from the
 * constructor only once the X server shows a window manager running.
 */
#include "app/WindowManager.h"

#include <stdlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/X11Windows.h"
#include "e2e/ChildProcess.h"
#include "support/FindProgram.h"

namespace zol::test {

WindowManager::Scratch::Scratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zol-wm-config-XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself, so path can be taken from it only after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder for the window manager's settings");
  path = pattern;
}

WindowManager::Scratch::~Scratch() {
  // With an error code a failed removal is not thrown, which in a destructor would end the
  // program.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

WindowManager::WindowManager(const std::string& display, X11Windows& x) {
  const std::string openbox = FindProgram("openbox");
  if (openbox.empty()) throw std::runtime_error("openbox is not installed (scripts/install-deps)");
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{openbox, "--sm-disable"},
      std::vector<std::string>{"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config_.path.string()});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!x.WindowManagerRunning()) {
    // This wait is also the pause between two polls; a value means openbox has ended, so a failed
    // start is reported without waiting out the 30 s.
    if (process_->Wait(std::chrono::milliseconds(50)).has_value())
      throw std::runtime_error("openbox ended at start: " + process_->Dump());
    if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("openbox did not come up");
  }
}

// Defaulted here because unique_ptr needs the complete ChildProcess. Members go in reverse order:
// process_ before config_, so openbox has ended when its folder is removed.
WindowManager::~WindowManager() = default; // the process is ended and reaped with its object

} // namespace zol::test
