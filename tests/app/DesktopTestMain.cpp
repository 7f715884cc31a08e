// Test main for the main window on a desktop: a private X server with the screen of a small bench
// PC (1024 x 768) and a window manager (openbox) on it, one QApplication on the xcb platform for
// all tests, and settings and data folders of the tests' own (the window's history lines never
// reach the user's).
#include <gtest/gtest.h>

#include <QApplication>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "DesktopTest.h"
#include "app/WindowManager.h"
#include "app/X11Windows.h"
#include "app/XvfbServer.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"
#include "support/ScratchHome.h"

namespace fs = std::filesystem;

namespace {

zol::test::X11Windows* gX = nullptr; // for the whole run of the tests

// The folders of the run: removed at the end.
struct Home : zol::test::ScratchHome {
  Home() : ScratchHome("zol-app-desktop-") {}
};

} // namespace

namespace zol::test {
X11Windows& DesktopX() { return *gX; }
} // namespace zol::test

// The session bus and font libraries keep buffers until the process ends; not the window's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

int main(int argc, char* argv[]) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Declared in the order they are needed; the application's connection ends first.
  const zol::test::XvfbServer xvfb("1024x768x24");
  zol::test::X11Windows x(xvfb.Display());
  gX = &x;
  const zol::test::WindowManager wm(xvfb.Display(), x);
  const Home home;
  ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home.path / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home.path / "runtime").c_str(), 1);
  QApplication app(argc, argv);
  // Tests close windows without an event loop of their own to end.
  QApplication::setQuitOnLastWindowClosed(false);
  zol::gCommThreadClass = &zol::MakeKECommThread;
  return RUN_ALL_TESTS();
}
