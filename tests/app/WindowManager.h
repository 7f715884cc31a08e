#pragma once
// A window manager (openbox) on a test's private X server, for the tests where frames, placement
// and focus matter as on a desktop. Ended and reaped when the object goes.
#include <filesystem>
#include <memory>
#include <string>

namespace zol::test {

class ChildProcess;
class X11Windows;

class WindowManager {
public:
  // Starts openbox on display and waits until it has announced itself there. Throws
  // std::runtime_error when openbox is not installed or does not come up within 30 s. May be made
  // outside a test (for a whole test program).
  WindowManager(const std::string& display, X11Windows& x);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

private:
  // openbox's settings folder, which keeps the user's own settings out: made before the program
  // starts, removed after it.
  struct Scratch {
    std::filesystem::path path;
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
  } config_;
  std::unique_ptr<ChildProcess> process_;
};

} // namespace zol::test
