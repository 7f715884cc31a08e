#pragma once
// A small desktop for the bench window's tests: a private X server (Xvfb, a display number of its
// own) with a screen of the size given, and a window manager (openbox) on it, so that frames,
// placement and focus are as a technician's desktop has them. The frame of a window and the
// keyboard focus are read from the X server itself. Both programs are ended and reaped when the
// object goes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <filesystem>
#include <string>

namespace zol::test {

class ChildProcess;

struct XRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool Inside(const XRect& outer) const {
    return x >= outer.x && y >= outer.y && x + width <= outer.x + outer.width && y + height <= outer.y + outer.height;
  }
};

class BenchDesktop {
public:
  // Throws std::runtime_error when Xvfb or openbox is missing or does not come up within 30 s.
  BenchDesktop(int width, int height);
  ~BenchDesktop();
  BenchDesktop(const BenchDesktop&) = delete;
  BenchDesktop& operator=(const BenchDesktop&) = delete;

  // ":N", for DISPLAY.
  const std::string& Display() const { return display_; }
  XRect Screen() const { return {0, 0, width_, height_}; }
  // The window's outer rectangle as the X server has it: the window manager's frame around it (or
  // the window itself while it has none). None when the window is not there.
  std::optional<XRect> FrameOf(std::uint64_t window);
  // Waits (looking every 50 ms) for a client of the window manager with this _NET_WM_NAME; its id.
  std::optional<std::uint64_t> WaitForClient(const std::string& title, std::chrono::milliseconds timeout);
  // The window that has the keyboard focus, or the top-level window around it.
  std::uint64_t FocusWindow();
  // The top-level client (the window whose frame is a child of the root) holding this window.
  bool SameTopLevel(std::uint64_t a, std::uint64_t b);

private:
  std::uint64_t TopLevel(std::uint64_t window);

  int width_;
  int height_;
  // openbox's settings folder: none of the user's. Made before the programs start, removed after.
  struct Scratch {
    std::filesystem::path path;
    Scratch();
    ~Scratch();
  } config_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> manager_;
  std::string display_;
  struct X;
  std::unique_ptr<X> x_;
};

} // namespace zol::test
