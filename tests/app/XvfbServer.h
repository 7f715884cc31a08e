#pragma once
// A private X server for a test: Xvfb on a display number it picks itself (-displayfd), so tests
// running side by side never collide. Stopped and reaped when the object goes; it also ends when
// the test process dies.
#include <sys/types.h>

#include <string>

namespace zol::test {

class XvfbServer {
public:
  // Throws std::runtime_error when Xvfb cannot be started or does not report its display. screen:
  // width x height x depth of its one screen.
  explicit XvfbServer(const std::string& screen = "1280x1024x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& Display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};

} // namespace zol::test
