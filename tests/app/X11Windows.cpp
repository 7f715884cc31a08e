#include "app/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>
#include <thread>

namespace zol::test {

namespace {

// Errors for windows that vanish between listing and reading are expected; ignore them.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

struct X11Windows::Impl {
  Display* display = nullptr;
  Atom netWmName = None;
  Atom netWmIconName = None;
  Atom utf8 = None;
  Atom wmProtocols = None;
  Atom wmDelete = None;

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

  std::optional<XTopWindow> ReadWindow(Window w) const {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, w, &attributes) == 0) return std::nullopt;
    XTopWindow t;
    t.id = w;
    t.viewable = attributes.map_state == IsViewable;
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
  XSetErrorHandler(&IgnoreXErrors);
  impl_->netWmName = XInternAtom(impl_->display, "_NET_WM_NAME", False);
  impl_->netWmIconName = XInternAtom(impl_->display, "_NET_WM_ICON_NAME", False);
  impl_->utf8 = XInternAtom(impl_->display, "UTF8_STRING", False);
  impl_->wmProtocols = XInternAtom(impl_->display, "WM_PROTOCOLS", False);
  impl_->wmDelete = XInternAtom(impl_->display, "WM_DELETE_WINDOW", False);
}

X11Windows::~X11Windows() {
  if (impl_->display != nullptr) XCloseDisplay(impl_->display);
}

std::vector<XTopWindow> X11Windows::Windows() {
  std::vector<XTopWindow> result;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(impl_->display, DefaultRootWindow(impl_->display), &root, &parent, &children, &count) == 0)
    return result;
  for (unsigned int i = 0; i < count; ++i)
    if (auto w = impl_->ReadWindow(children[i]); w && w->viewable) result.push_back(std::move(*w));
  if (children != nullptr) XFree(children);
  return result;
}

std::optional<XTopWindow> X11Windows::WaitFor(const std::function<bool(const XTopWindow&)>& pred,
                                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (auto& w : Windows())
      if (pred(w)) return w;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<XTopWindow> X11Windows::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
  return WaitFor([&](const XTopWindow& w) { return w.netWmName == title; }, timeout);
}

std::optional<XTopWindow> X11Windows::Read(std::uint64_t id) { return impl_->ReadWindow(static_cast<Window>(id)); }

void X11Windows::RequestClose(std::uint64_t id) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(id);
  event.xclient.message_type = impl_->wmProtocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(impl_->wmDelete);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(impl_->display, static_cast<Window>(id), False, NoEventMask, &event);
  XFlush(impl_->display);
}

} // namespace zol::test
