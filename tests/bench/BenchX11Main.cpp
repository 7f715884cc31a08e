// Test main for the bench window on a real X server: a private Xvfb with the screen of a small
// bench PC (1024 x 768) and a window manager, one QApplication on the xcb platform for all tests,
// and a settings folder and data folder of the tests' own (the window and its runs read and write
// nothing of the user's).
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchDesktop.h"
#include "support/ScratchHome.h"

namespace fs = std::filesystem;

namespace {

// The folders of the run: removed at the end.
struct Home : zol::test::ScratchHome {
  Home() : ScratchHome("zol-bench-home-") {}
};

zol::test::BenchDesktop* gDesktop = nullptr; // for the whole run of the tests

} // namespace

namespace zol::test {
BenchDesktop& Desktop() { return *gDesktop; }
} // namespace zol::test

// The session bus library keeps a buffer until the process ends; that is not the window's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char* argv[]) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Goes after the application (declared before it): the window's connection ends first. Another
  // screen size (ZOL_BENCH_SCREEN=1920x1080) is only for pictures of the window: the tests are
  // written for the small screen.
  int width = 1024;
  int height = 768;
  if (const char* size = std::getenv("ZOL_BENCH_SCREEN"); size != nullptr && *size != '\0')
    if (std::sscanf(size, "%dx%d", &width, &height) != 2) return 2;
  const auto desktop = std::make_unique<zol::test::BenchDesktop>(width, height);
  gDesktop = desktop.get();
  const Home home;
  ::setenv("DISPLAY", desktop->Display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home.path / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home.path / "runtime").c_str(), 1);
  ::setenv("ZOL_TEST_FAST_WAITS", "1", 1); // the runs' waits between repeats cut short
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
