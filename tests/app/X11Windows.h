#pragma once
// A test's view of the windows on an X server, as a window manager sees them: the top-level windows
// with the titles the server holds (_NET_WM_NAME, WM_NAME, WM_ICON_NAME) and their places (with the
// window manager's frame when one runs), the window that has the keyboard focus, the close request a
// window manager sends when the user clicks a window's close box, the text on the clipboard, and the
// pixels of a part of the screen.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zol::test {

struct XTopWindow {
  std::uint64_t id = 0;
  std::string netWmName; // _NET_WM_NAME (UTF-8)
  std::string wmName;    // WM_NAME
  std::string iconName;  // _NET_WM_ICON_NAME, else WM_ICON_NAME
  bool viewable = false;
  int x = 0; // place and size on the screen, without a frame
  int y = 0;
  int width = 0;
  int height = 0;
  // The outer rectangle on the screen: the window manager's frame around the window (its border
  // included), the window itself when it has no frame.
  int frameX = 0;
  int frameY = 0;
  int frameWidth = 0;
  int frameHeight = 0;
  bool framed = false; // a window manager has put a frame around it
};

// A part of the screen: width * height pixels, row by row, each 0xRRGGBB.
struct XScreenImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

class X11Windows {
public:
  // Throws std::runtime_error when the display cannot be opened.
  explicit X11Windows(const std::string& display);
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  // The viewable top-level windows: the clients of a window manager (not its frames), or the
  // children of the root window when none runs.
  std::vector<XTopWindow> Windows();
  // Waits (checking every 50 ms) for a viewable window with this _NET_WM_NAME.
  std::optional<XTopWindow> WaitForWindow(const std::string& title, std::chrono::milliseconds timeout);
  // Waits for a viewable window that satisfies pred.
  std::optional<XTopWindow> WaitFor(const std::function<bool(const XTopWindow&)>& pred,
                                    std::chrono::milliseconds timeout);
  // Re-reads one window's titles (none when it is gone).
  std::optional<XTopWindow> Read(std::uint64_t id);
  // The top-level window that holds the keyboard focus (0 when none does).
  std::uint64_t FocusWindow();
  // A window manager has announced itself on the screen (_NET_SUPPORTING_WM_CHECK).
  bool WindowManagerRunning();
  // The close box: WM_PROTOCOLS / WM_DELETE_WINDOW, as a window manager sends it.
  void RequestClose(std::uint64_t id);
  // The focus as a window manager gives it: the input focus and WM_PROTOCOLS / WM_TAKE_FOCUS, which
  // clients that activate their windows themselves (Wine) wait for.
  void GiveFocus(std::uint64_t id);
  // The text on the clipboard (the CLIPBOARD selection as UTF-8); none when nobody holds it or the
  // holder does not answer within the time-out.
  std::optional<std::string> ReadClipboard(std::chrono::milliseconds timeout);
  // The pixels of this rectangle of the screen (cut to the screen).
  XScreenImage Capture(int x, int y, int width, int height);

private:
  // A WM_PROTOCOLS client message carrying protocol (an atom), as a window manager sends it.
  void SendProtocolMessage(std::uint64_t id, unsigned long protocol);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace zol::test
