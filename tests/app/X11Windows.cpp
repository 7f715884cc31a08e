/*
 * Reads and steers windows of other programs over one Xlib connection, as a window manager would.
 * Impl holds that connection and the interned atoms; its helpers turn properties and the window
 * tree into XTopWindow records. Windows walks from the root's children down to their clients, and
 * WaitFor polls that list until a predicate holds. Close and focus requests go out as client
 * messages without waiting for an answer, while reading the clipboard is a dialogue with its owner
 * through a helper window.
 */
#include "app/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace zol::test {

namespace {

// Errors for windows that vanish between listing and reading are expected; ignore them.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The 8 bits of a colour channel under this mask of a pixel value.
std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
  // Without this the loop below would look for a set bit that is not there and shift past the
  // width of the type.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  // The largest value the channel can hold, used to stretch it to 0..255. With mask 0xF800 the
  // shift is 11 and max is 31, so a field of 16 becomes 16 * 255 / 31 = 131 and a field of 31
  // becomes 255.
  const unsigned long max = mask >> shift;
  return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255UL / max);
}

} // namespace

struct X11Windows::Impl {
  Display* display = nullptr;
  Atom netWmName = None;
  Atom netWmIconName = None;
  Atom utf8 = None;
  Atom wmProtocols = None;
  Atom wmDelete = None;
  Atom wmTakeFocus = None;
  Atom wmState = None;
  Atom supportingWmCheck = None;
  Atom clipboard = None;
  Atom clipboardTarget = None; // where the holder of the clipboard puts the text for us
  Window helper = None;        // an unmapped window of ours that receives the clipboard's text

  // Gives an empty string when the property is absent, has another type than asked for or is not
  // made of 8-bit items. The length 4096 counts 32-bit units, so at most 16384 bytes are read.
  std::string TextProperty(Window w, Atom property, Atom type) const {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, w, property, 0, 4096, False, type, &actualType, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
    return text;
  }

  // Asks for zero bytes of the value: the server still reports the property's type, and a type of
  // None means that the window has no such property.
  bool HasProperty(Window w, Atom property) const {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool has = XGetWindowProperty(display, w, property, 0, 0, False, AnyPropertyType, &actualType, &format,
                                        &count, &after, &data) == Success &&
                     actualType != None;
    if (data != nullptr) XFree(data);
    return has;
  }

  // The first window id held in a WINDOW property; None without one.
  Window WindowProperty(Window w, Atom property) const {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window result = None;
    if (XGetWindowProperty(display, w, property, 0, 1, False, XA_WINDOW, &actualType, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      // Xlib hands out items of format 32 as longs, also where a long has 64 bits, so the data can
      // be read as a Window directly.
      if (format == 32 && count == 1) result = *reinterpret_cast<const Window*>(data);
      XFree(data);
    }
    return result;
  }

  std::vector<Window> Children(Window w) const {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    // A window without children yields a null list, which must not be freed; it gives an empty
    // result just as a failed query does.
    if (XQueryTree(display, w, &root, &parent, &children, &count) != 0 && children != nullptr) {
      result.assign(children, children + count);
      XFree(children);
    }
    return result;
  }

  // None stands for a window that is gone as well as for the root, which has no parent; the loops
  // that climb the tree stop on it.
  Window Parent(Window w) const {
    Window root = 0;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, w, &root, &parent, &children, &count) == 0) return None;
    if (children != nullptr) XFree(children);
    return parent;
  }

  // The child of the root window that holds w (a window manager's frame, or w itself).
  Window TopLevelOf(Window w) const {
    const Window root = DefaultRootWindow(display);
    for (;;) {
      const Window parent = Parent(w);
      // When the parent cannot be read, the climb ends at the last window reached, so the result
      // is not None for a real w.
      if (parent == None || parent == root) return w;
      w = parent;
    }
  }

  // The client inside a top-level window: the window that carries WM_STATE (set by a window
  // manager on the windows it manages), or the top-level window itself when none does.
  Window ClientOf(Window top) const {
    // Searches level by level, so the WM_STATE window nearest to the top wins over one nested
    // deeper. A window that vanishes during the search has no property and no children and simply
    // drops out.
    std::vector<Window> level = {top};
    while (!level.empty()) {
      std::vector<Window> next;
      for (const Window w : level) {
        if (HasProperty(w, wmState)) return w;
        const auto children = Children(w);
        next.insert(next.end(), children.begin(), children.end());
      }
      level = std::move(next);
    }
    return top;
  }

  // Needs the attributes to succeed: a window that is already gone gives nullopt. Later reads may
  // still fail if it vanishes meanwhile, and then leave titles empty.
  std::optional<XTopWindow> ReadWindow(Window w) const {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, w, &attributes) == 0) return std::nullopt;
    XTopWindow t;
    t.id = w;
    t.viewable = attributes.map_state == IsViewable;
    Window child = None;
    // The attributes give a position relative to the parent, which under a window manager is a
    // frame; translating the window's own origin gives its place on the screen.
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &t.x, &t.y, &child);
    t.width = attributes.width;
    t.height = attributes.height;
    const Window top = TopLevelOf(w);
    XWindowAttributes frame = attributes;
    // Falls back to the window's own attributes when the frame vanished in between, since a failed
    // call leaves nothing reliable in the structure.
    if (top != w && XGetWindowAttributes(display, top, &frame) == 0) frame = attributes;
    t.framed = top != w;
    if (t.framed) {
      // A frame's place is that of its outer border.
      t.frameX = frame.x;
      t.frameY = frame.y;
    } else {
      // The translated origin lies inside the border, so the border is taken off to reach the
      // outer corner.
      t.frameX = t.x - attributes.border_width;
      t.frameY = t.y - attributes.border_width;
    }
    // X sizes leave out the border, which lies on both sides: a width of 400 with a border of 2
    // makes 404.
    t.frameWidth = frame.width + 2 * frame.border_width;
    t.frameHeight = frame.height + 2 * frame.border_width;
    t.netWmName = TextProperty(w, netWmName, utf8);
    t.wmName = TextProperty(w, XA_WM_NAME, AnyPropertyType);
    t.iconName = TextProperty(w, netWmIconName, utf8);
    if (t.iconName.empty()) t.iconName = TextProperty(w, XA_WM_ICON_NAME, AnyPropertyType);
    return t;
  }
};

X11Windows::X11Windows(const std::string& display) : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(display.c_str());
  if (impl_->display == nullptr) throw std::runtime_error("cannot open display " + display);
  // Xlib's default handler ends the process on an error. The replacement holds for the whole
  // process, not just this connection, so failures show only in the return values of the calls.
  XSetErrorHandler(&IgnoreXErrors);
  // False makes the server create a name it does not know yet, so these atoms are usable even
  // before another client has mentioned them.
  impl_->netWmName = XInternAtom(impl_->display, "_NET_WM_NAME", False);
  impl_->netWmIconName = XInternAtom(impl_->display, "_NET_WM_ICON_NAME", False);
  impl_->utf8 = XInternAtom(impl_->display, "UTF8_STRING", False);
  impl_->wmProtocols = XInternAtom(impl_->display, "WM_PROTOCOLS", False);
  impl_->wmDelete = XInternAtom(impl_->display, "WM_DELETE_WINDOW", False);
  impl_->wmTakeFocus = XInternAtom(impl_->display, "WM_TAKE_FOCUS", False);
  impl_->wmState = XInternAtom(impl_->display, "WM_STATE", False);
  impl_->supportingWmCheck = XInternAtom(impl_->display, "_NET_SUPPORTING_WM_CHECK", False);
  impl_->clipboard = XInternAtom(impl_->display, "CLIPBOARD", False);
  impl_->clipboardTarget = XInternAtom(impl_->display, "ZOL_TEST_CLIPBOARD", False);
}

X11Windows::~X11Windows() {
  // The helper has to go while the connection is still open; it exists only once ReadClipboard has
  // been called.
  if (impl_->helper != None) XDestroyWindow(impl_->display, impl_->helper);
  if (impl_->display != nullptr) XCloseDisplay(impl_->display);
}

std::vector<XTopWindow> X11Windows::Windows() {
  std::vector<XTopWindow> result;
  // A framed window is reported as its client and an unframed one as itself. Windows that vanish
  // while the list is built are left out.
  for (const Window top : impl_->Children(DefaultRootWindow(impl_->display)))
    if (auto w = impl_->ReadWindow(impl_->ClientOf(top)); w && w->viewable) result.push_back(std::move(*w));
  return result;
}

std::optional<XTopWindow> X11Windows::WaitFor(const std::function<bool(const XTopWindow&)>& pred,
                                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (auto& w : Windows())
      if (pred(w)) return w;
    // The deadline is tested after a look, so even a time-out of zero looks once. With 120 ms the
    // looks come at about 0, 50, 100 and 150 ms.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<XTopWindow> X11Windows::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
  return WaitFor([&](const XTopWindow& w) { return w.netWmName == title; }, timeout);
}

// Unlike Windows, this also returns a window that is not viewable.
std::optional<XTopWindow> X11Windows::Read(std::uint64_t id) { return impl_->ReadWindow(static_cast<Window>(id)); }

std::uint64_t X11Windows::FocusWindow() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(impl_->display, &focus, &revert);
  // None and PointerRoot are special values rather than windows, so they must not be used to climb
  // the tree.
  if (focus == None || focus == PointerRoot) return 0;
  // The client that holds the focused window, else the top-level window around it.
  const Window root = DefaultRootWindow(impl_->display);
  // Toolkits may put the focus on an inner window, so climb from it to the nearest ancestor that a
  // window manager has marked.
  for (Window w = focus; w != None && w != root; w = impl_->Parent(w))
    if (impl_->HasProperty(w, impl_->wmState)) return w;
  return focus == root ? 0 : impl_->TopLevelOf(focus);
}

bool X11Windows::WindowManagerRunning() {
  const Window check = impl_->WindowProperty(DefaultRootWindow(impl_->display), impl_->supportingWmCheck);
  // The named window must name itself in the same property. A property left on the root by a
  // manager that has ended fails this, as its window is gone.
  return check != None && impl_->WindowProperty(check, impl_->supportingWmCheck) == check;
}

void X11Windows::SendProtocolMessage(std::uint64_t id, unsigned long protocol) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(id);
  event.xclient.message_type = impl_->wmProtocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(protocol);
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask and no propagation, the server delivers the event to the client that
  // created the window, whatever events that client selected.
  XSendEvent(impl_->display, static_cast<Window>(id), False, NoEventMask, &event);
  // No reply is awaited, so without the flush the message could stay in Xlib's buffer.
  XFlush(impl_->display);
}

void X11Windows::RequestClose(std::uint64_t id) { SendProtocolMessage(id, impl_->wmDelete); }

void X11Windows::GiveFocus(std::uint64_t id) {
  // The focus request is queued before the message, so the server handles them in that order.
  XSetInputFocus(impl_->display, static_cast<Window>(id), RevertToParent, CurrentTime);
  SendProtocolMessage(id, impl_->wmTakeFocus);
}

std::optional<std::string> X11Windows::ReadClipboard(std::chrono::milliseconds timeout) {
  Display* d = impl_->display;
  // Made on first use and kept for later calls; it is never mapped, so it does not show up among
  // the viewable windows.
  if (impl_->helper == None) impl_->helper = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // A late answer to an earlier request must not be taken for this one.
  XEvent event{};
  while (XCheckTypedWindowEvent(d, impl_->helper, SelectionNotify, &event)) {
  }
  // Clears the text of an earlier answer, so that it cannot be read as the result of this request.
  XDeleteProperty(d, impl_->helper, impl_->clipboardTarget);
  if (XGetSelectionOwner(d, impl_->clipboard) == None) return std::nullopt;
  // Asks the owner to convert the selection to UTF-8 and store it in a property of the helper; a
  // SelectionNotify event tells when that is done.
  XConvertSelection(d, impl_->clipboard, impl_->utf8, impl_->clipboardTarget, impl_->helper, CurrentTime);
  XFlush(d);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!XCheckTypedWindowEvent(d, impl_->helper, SelectionNotify, &event)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    // Sleeps until the connection has data, for at most 100 ms at a time: with 250 ms left it
    // waits up to 100 and then looks at the queue again.
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    // Moves what has arrived from the socket into Xlib's queue, where the loop condition looks for
    // the answer.
    XEventsQueued(d, QueuedAfterReading);
  }
  if (event.xselection.property == None) return std::nullopt; // the holder has no text
  return impl_->TextProperty(impl_->helper, impl_->clipboardTarget, impl_->utf8);
}

XScreenImage X11Windows::Capture(int x, int y, int width, int height) {
  Display* d = impl_->display;
  const int screenWidth = DisplayWidth(d, DefaultScreen(d));
  const int screenHeight = DisplayHeight(d, DefaultScreen(d));
  const int left = std::clamp(x, 0, screenWidth);
  const int top = std::clamp(y, 0, screenHeight);
  XScreenImage image;
  // Clamps both edges rather than the width, as the server refuses a rectangle that reaches beyond
  // the screen. On a screen 1280 wide, x = -10 and width = 100 give left 0 and width 90; x = 1250
  // gives width 30.
  image.width = std::clamp(x + width, 0, screenWidth) - left;
  image.height = std::clamp(y + height, 0, screenHeight) - top;
  if (image.width <= 0 || image.height <= 0) return {};
  XImage* raw = XGetImage(d, DefaultRootWindow(d), left, top, static_cast<unsigned>(image.width),
                          static_cast<unsigned>(image.height), AllPlanes, ZPixmap);
  if (raw == nullptr) return {};
  const auto destroy = [](XImage* i) { XDestroyImage(i); };
  // XDestroyImage is a macro and cannot serve as a deleter itself, hence the lambda. The image is
  // freed even if growing the pixel vector throws.
  const std::unique_ptr<XImage, decltype(destroy)> owned(raw, destroy);
  image.pixels.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (int row = 0; row < image.height; ++row)
    for (int column = 0; column < image.width; ++column) {
      const unsigned long pixel = XGetPixel(raw, column, row);
      // The server's masks decide where each channel sits, so the result is 0xRRGGBB whatever the
      // screen's depth: red 255, green 128 and blue 0 give 0xFF8000.
      image.pixels.push_back(Channel(pixel, raw->red_mask) << 16 | Channel(pixel, raw->green_mask) << 8 |
                             Channel(pixel, raw->blue_mask));
    }
  return image;
}

} // namespace zol::test
