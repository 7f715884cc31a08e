/*
 * Brings up Xvfb and openbox for a test and answers questions about windows over its own Xlib
 * connection. The constructor works in strict order: server, display number, connection, window
 * manager, then a wait until the manager has announced itself. After that, WaitForClient finds a
 * window by title, and FrameOf and SameTopLevel climb from a window to the root's child that holds
 * it. Teardown runs the other way, connection first and server last.
 */
#include "bench/BenchDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "support/FindProgram.h"

namespace zol::test {

namespace {

using namespace std::chrono_literals;

// Windows may vanish between two requests, and Xlib's default handler would end the test process
// for it.
int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

} // namespace

BenchDesktop::Scratch::Scratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zol-bench-desktop-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  path = pattern;
}

BenchDesktop::Scratch::~Scratch() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path, ec);
}

struct BenchDesktop::X {
  ::Display* display = nullptr;
  // The display is still null when the constructor throws before connecting.
  ~X() {
    if (display != nullptr) XCloseDisplay(display);
  }
  // The window manager has announced itself: the root's _NET_SUPPORTING_WM_CHECK names a window.
  bool ManagerRunning() const {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       data != nullptr && count == 1;
    if (data != nullptr) XFree(data);
    return found;
  }
};

// When a step throws, the members already built are destroyed in reverse order of declaration: the
// connection, the manager, the server and then the settings folder, the same order as in the
// destructor.
BenchDesktop::BenchDesktop(int width, int height) : width_(width), height_(height), x_(std::make_unique<X>()) {
  const std::string xvfb = FindProgram("Xvfb");
  const std::string openbox = FindProgram("openbox");
  if (xvfb.empty() || openbox.empty())
    throw std::runtime_error("Xvfb or openbox is not installed (scripts/install-deps)");
  // The server writes its display number on standard output once it takes connections.
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      xvfb, "-displayfd", "1", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
      "-nolisten", "tcp", "-noreset"});
  const auto number = server_->WaitForLine([](const std::string& line) { return !line.empty(); }, 30s);
  if (!number) throw std::runtime_error("Xvfb did not report its display: " + server_->Dump());
  display_ = ":" + *number;
  x_->display = XOpenDisplay(display_.c_str());
  if (x_->display == nullptr) throw std::runtime_error("cannot open display " + display_);
  XSetErrorHandler(&IgnoreErrors);
  // The empty settings folder keeps the user's own openbox configuration out of the test.
  manager_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{openbox, "--sm-disable"},
      std::vector<std::string>{"DISPLAY=" + display_, "XDG_CONFIG_HOME=" + config_.path.string()});
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!x_->ManagerRunning()) {
    // Waiting for the program to end also paces the loop, and an openbox that fails at start is
    // reported at once rather than after 30 seconds.
    if (manager_->Wait(50ms).has_value()) throw std::runtime_error("openbox ended at start: " + manager_->Dump());
    if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("openbox did not come up");
  }
}

BenchDesktop::~BenchDesktop() {
  x_.reset();
  manager_.reset(); // the window manager before its server
  server_.reset();
}

std::uint64_t BenchDesktop::TopLevel(std::uint64_t window) {
  Window w = static_cast<Window>(window);
  const Window root = DefaultRootWindow(x_->display);
  for (;;) {
    Window rootOf = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    // 0 tells the callers that the window, or one of its ancestors, is gone.
    if (XQueryTree(x_->display, w, &rootOf, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    // No parent means that w is the root itself, which is then returned.
    if (parent == root || parent == None) return w;
    w = parent;
  }
}

std::optional<XRect> BenchDesktop::FrameOf(std::uint64_t window) {
  XSync(x_->display, False);
  const std::uint64_t top = TopLevel(window);
  XWindowAttributes a{};
  // The top-level window is a child of the root, so its x and y are already places on the screen.
  if (top == 0 || XGetWindowAttributes(x_->display, static_cast<Window>(top), &a) == 0) return std::nullopt;
  // The border belongs to the outer rectangle.
  return XRect{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

std::optional<std::uint64_t> BenchDesktop::WaitForClient(const std::string& title, std::chrono::milliseconds timeout) {
  const Atom clientList = XInternAtom(x_->display, "_NET_CLIENT_LIST", False);
  const Atom netWmName = XInternAtom(x_->display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(x_->display, "UTF8_STRING", False);
  const auto property = [this](Window w, Atom name, Atom type) {
    std::vector<unsigned char> bytes;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_->display, w, name, 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      // Xlib stores each item of format 32 in a long. Where a long has 8 bytes, three window ids
      // fill 24 bytes; counting 4 for each would cut the list short.
      const std::size_t size = format == 32 ? count * sizeof(long) : format == 16 ? count * 2 : count;
      bytes.assign(data, data + size);
    }
    if (data != nullptr) XFree(data);
    return bytes;
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The window manager keeps the ids of its clients in this property of the root; it is read
    // afresh on each round, as windows come and go.
    const auto list = property(DefaultRootWindow(x_->display), clientList, XA_WINDOW);
    for (std::size_t i = 0; i + sizeof(long) <= list.size(); i += sizeof(long)) {
      unsigned long id = 0;
      // Copied out because a byte vector promises no alignment for a long.
      std::memcpy(&id, list.data() + i, sizeof id);
      const auto name = property(static_cast<Window>(id), netWmName, utf8);
      // The title must match exactly. A client that has vanished since the list was read yields an
      // empty name.
      if (std::string(name.begin(), name.end()) == title) return id;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

std::uint64_t BenchDesktop::FocusWindow() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(x_->display, &focus, &revert);
  // Handed on as the server reports it, often an inner window of a toolkit; SameTopLevel can
  // compare it with a client's id.
  return focus;
}

bool BenchDesktop::SameTopLevel(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return false;
  const std::uint64_t ta = TopLevel(a);
  // Two windows that are both gone would each give 0 and seem equal, hence the test of ta.
  return ta != 0 && ta == TopLevel(b);
}

} // namespace zol::test
