#pragma once
// A window manager (openbox) on a test's private X server, for the tests where frames, placement
// and focus matter as on a desktop. Ended and reaped when the object goes.
#include <memory>
#include <string>

#include "support/TestFolder.h"

namespace zol::test {

class ChildProcess;
class X11Windows;

class WindowManager {
public:
  // Starts openbox on display and waits until it has announced itself there. Throws
  // std::runtime_error when openbox is not installed or does not come up within 30 s.
  WindowManager(const std::string& display, X11Windows& x);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

private:
  TestFolder config_{"zol-wm-config"}; // keeps the user's own openbox settings out
  std::unique_ptr<ChildProcess> process_;
};

} // namespace zol::test
