#include "app/WindowWineFixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "app/PngFile.h"
#include "e2e/ChildProcess.h"
#include "support/FindProgram.h"

namespace zol::test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string cSettingsKey = "HKCU\\Software\\Quendaro\\Zol";
const std::string cSerialMapKey = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

} // namespace

WineWindowSuite::WineWindowSuite() {
  exe = Env("ZOL_WINDOW_EXE");
  bench = Env("ZOL_BENCH_EXE");
  cli = Env("ZOL_CLI_EXE");
  sim = Env("ZOL_SIM");
  const std::string prefix = Env("WINEPREFIX");
  for (const auto& [name, value] : {std::pair{"ZOL_WINDOW_EXE", exe}, std::pair{"ZOL_CLI_EXE", cli},
                                    std::pair{"ZOL_SIM", sim}, std::pair{"WINEPREFIX", prefix}})
    if (value.empty()) throw std::runtime_error(std::string(name) + " is not set (see WindowWineFixture.h)");
  for (const auto& file : {exe, cli, sim})
    if (!fs::is_regular_file(file)) throw std::runtime_error(file + " does not exist");
  if (!fs::path(prefix).is_absolute()) throw std::runtime_error("WINEPREFIX must be an absolute path");
  if (const std::string dir = Env("ZOL_WINE_SCREENSHOTS"); !dir.empty()) shots = fs::absolute(dir);
  xdotool = FindProgram("xdotool");
  if (xdotool.empty()) throw std::runtime_error("xdotool is not installed");
  logs = fs::temp_directory_path() / ("zol-wine-window-" + std::to_string(::getpid()));
  fs::create_directories(logs);
  wine = std::make_unique<WineDesktop>(prefix, logs);
  // COM ports an earlier, interrupted run may have left.
  for (const char* com : {"com31", "com32", "com33", "com34", "com35"})
    fs::remove(fs::path(prefix) / "dosdevices" / com);
}

WineWindowSuite::~WineWindowSuite() {
  wine.reset();
  std::error_code ignored;
  fs::remove_all(logs, ignored);
}

void WindowWine::SetUpTestSuite() {
  try {
    suite_ = std::make_unique<WineWindowSuite>();
  } catch (const std::exception& e) {
    setupError_ = e.what();
  }
}

void WindowWine::TearDownTestSuite() { suite_.reset(); }

void WindowWine::SetUp() {
  ASSERT_TRUE(suite_) << "no Wine desktop: " << setupError_;
  s_ = suite_.get();
  x_ = &s_->wine->X();
  ClearIntern();
}

void WindowWine::TearDown() {
  // A window still open after a failure must not stay in the way of the next test.
  window_.reset();
}

// ---- Wine and the registry ----

void WindowWine::Reg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"reg"};
  all.insert(all.end(), args.begin(), args.end());
  const fs::path log = Log("reg");
  ASSERT_EQ(s_->wine->Run(all, log), 0) << ReadFile(log);
}

void WindowWine::SetIntern(const std::string& type, const std::string& data) {
  Reg({"add", cSettingsKey, "/v", "intern", "/t", type, "/d", data, "/f"});
}

void WindowWine::ClearIntern() {
  // Fails harmlessly when there is no such value.
  s_->wine->Run({"reg", "delete", cSettingsKey, "/v", "intern", "/f"}, Log("reg-delete"));
}

WindowWine::SerialMap::~SerialMap() {
  try {
    for (const auto& name : names_)
      test_.s_->wine->Run({"reg", "delete", cSerialMapKey, "/v", name, "/f"}, test_.Log("reg-delete"));
  } catch (const std::exception&) {
    // The map lives in memory only: it goes with the prefix's server at the end.
  }
}

void WindowWine::SerialMap::Add(const std::string& name, const std::string& port) {
  names_.push_back(name);
  test_.Reg({"add", cSerialMapKey, "/v", name, "/d", port, "/f"});
}

WindowWine::ComPort::ComPort(const WineDesktop& wine, const std::string& name, const std::string& pty)
    : link_(fs::path(wine.Prefix()) / "dosdevices" / name) {
  fs::remove(link_);
  fs::create_symlink(pty, link_);
}

WindowWine::ComPort::~ComPort() {
  std::error_code ignored;
  fs::remove(link_, ignored);
}

// ---- the window ----

void WindowWine::StartWindow() {
  window_ = std::make_unique<LoggedProcess>(s_->wine->Command({s_->exe}), s_->wine->Env(), Log("window"));
}

int WindowWine::WindowExit() {
  const auto status = window_->Wait(60s);
  if (!status) throw std::runtime_error("the window did not end\n" + window_->Dump());
  // The X server drops the windows of a program that ended when it notices the closed connection,
  // which may be a moment later: the next WaitForMain must not find the old main window.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (x_->WaitForWindow(cCaption, 0ms)) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw std::runtime_error("the main window stays on the screen after the program ended");
    std::this_thread::sleep_for(50ms);
  }
  return *status;
}

XTopWindow WindowWine::WaitForMain() {
  // Qt's DLLs load slowly under Wine on a busy machine.
  const auto main = x_->WaitForWindow(cCaption, 120s);
  if (!main) throw std::runtime_error("the main window did not appear\n" + window_->Dump());
  return *main;
}

XTopWindow WindowWine::WaitForWindow(const std::string& title) {
  const auto w = x_->WaitForWindow(title, 60s);
  if (!w) throw std::runtime_error("no window \"" + title + "\"\n" + window_->Dump());
  return *w;
}

void WindowWine::Xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), s_->xdotool);
  ChildProcess tool(std::move(args), {"DISPLAY=" + s_->wine->Display()});
  const auto status = tool.Wait(30s);
  ASSERT_TRUE(status.has_value()) << "xdotool hangs";
  ASSERT_EQ(*status, 0) << tool.Dump();
}

// Wine activates a window when the window manager offers it the focus, not on the focus alone.
void WindowWine::Keys(std::uint64_t window, const std::vector<std::string>& keys) {
  x_->GiveFocus(window);
  std::vector<std::string> args = {"windowfocus", "--sync", std::to_string(window), "key", "--delay", "50"};
  args.insert(args.end(), keys.begin(), keys.end());
  Xdotool(args);
}

void WindowWine::Type(std::uint64_t window, const std::string& text) {
  x_->GiveFocus(window);
  Xdotool({"windowfocus", "--sync", std::to_string(window), "type", "--delay", "30", text});
}

std::pair<bool, std::string> WindowWine::WaitForClipboard(const std::function<bool(const std::string&)>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::string last;
  for (;;) {
    if (const auto text = x_->ReadClipboard(5s)) {
      last = *text;
      if (pred(last)) return {true, last};
    }
    if (std::chrono::steady_clock::now() >= deadline) return {false, last};
    std::this_thread::sleep_for(100ms);
  }
}

// The text of the port field, read through the clipboard. The field gets a text of this step
// appended before it is copied, so that a clipboard left from an earlier copy is never taken for
// it; the field keeps that text.
std::string WindowWine::FieldText(const XTopWindow& main, int step) {
  const std::string tag = "#" + std::to_string(step) + "#";
  Keys(main.id, {"End"});
  Type(main.id, tag);
  Keys(main.id, {"ctrl+a", "ctrl+c"});
  const auto [found, text] = WaitForClipboard([&](const std::string& t) { return t.ends_with(tag); });
  if (!found) throw std::runtime_error("the port field's text did not reach the clipboard (last: " + text + ")");
  return text.substr(0, text.size() - tag.size());
}

// Down selects the next entry of the list and shows it in the field; after the last one it leaves
// the field as it is. Before each Down the field gets a marker, so that the end of the list shows
// as the marker.
std::vector<std::string> WindowWine::ReadPortField(const XTopWindow& main) {
  std::vector<std::string> shown = {FieldText(main, 0)};
  for (int step = 1; step <= 16; ++step) {
    const std::string marker = "#end" + std::to_string(step);
    Keys(main.id, {"ctrl+a"});
    Type(main.id, marker);
    Keys(main.id, {"Down"});
    const std::string text = FieldText(main, step);
    if (text == marker) break;
    shown.push_back(text);
  }
  return shown;
}

// On a loaded machine a key sent while Wine is still busy can get lost: the text is typed anew (at
// most three times) until the field, read back through the clipboard, holds it.
void WindowWine::TypePort(const XTopWindow& main, const std::string& port) {
  std::string text;
  for (int attempt = 0; attempt < 3; ++attempt) {
    Keys(main.id, {"ctrl+a", "BackSpace"});
    Type(main.id, port);
    Keys(main.id, {"ctrl+a", "ctrl+c"});
    const auto [typed, last] = WaitForClipboard([&](const std::string& t) { return t == port; });
    if (typed) return;
    text = last;
  }
  FAIL() << "the port field holds " << text;
}

void WindowWine::PressUpdate(const XTopWindow& main) { Keys(main.id, {"Tab", "space"}); }

void WindowWine::StartUpdate(const XTopWindow& main, const std::string& port) {
  ASSERT_NO_FATAL_FAILURE(TypePort(main, port));
  PressUpdate(main);
}

// Info > Firmware. On a loaded machine Wine can lose the click that opens the menu (the keys then
// go to the port field, where they do no harm): the menu is closed with Escape and opened anew, at
// most three times. A late overview is found by the next wait, since it blocks the main window.
XTopWindow WindowWine::OpenOverview(const XTopWindow& main) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    Xdotool({"mousemove", "--window", std::to_string(main.id), "15", "10", "click", "1"});
    Keys(main.id, {"Down", "Return"});
    if (const auto overview = x_->WaitForWindow("Overview", 20s)) return *overview;
    std::cerr << "the overview did not open (attempt " << attempt + 1 << "): the menu is opened anew\n";
    Keys(main.id, {"Escape"});
  }
  return WaitForWindow("Overview");
}

// Wine hands a close request to the program before keys that came earlier, and the program
// ignores the request while a modal window blocks the main window: so the modal one must be gone
// before the main window is closed.
void WindowWine::CloseWithReturn(const XTopWindow& w) {
  Keys(w.id, {"Return"});
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    const auto now = x_->Read(w.id);
    if (!now || !now->viewable) return;
    if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("\"" + w.netWmName + "\" stays open");
    std::this_thread::sleep_for(50ms);
  }
}

std::optional<XTopWindow> WindowWine::WaitForBox(const XTopWindow& main, std::chrono::milliseconds timeout) {
  return x_->WaitFor([&](const XTopWindow& w) { return w.id != main.id && w.netWmName == cCaption; }, timeout);
}

std::string WindowWine::BoxText(const XTopWindow& box) {
  Keys(box.id, {"ctrl+c"});
  const auto [found, text] = WaitForClipboard([](const std::string& t) { return t.starts_with(cBoxSeparator); });
  if (!found) throw std::runtime_error("the box's text did not reach the clipboard (last: " + text + ")");
  return text;
}

void WindowWine::WaitForRunOnPort(const SimProcess& sim) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (sim.TraceLines().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(sim.TraceLines().empty()) << "the run did not start\n" << window_->Dump();
}

void WindowWine::Screenshot(const std::string& name) {
  if (!s_->shots) return;
  int left = std::numeric_limits<int>::max();
  int top = std::numeric_limits<int>::max();
  int right = 0;
  int bottom = 0;
  for (const auto& w : x_->Windows()) {
    if (w.width <= 1 || w.height <= 1) continue; // Wine's hidden helper windows
    left = std::min(left, w.x);
    top = std::min(top, w.y);
    right = std::max(right, w.x + w.width);
    bottom = std::max(bottom, w.y + w.height);
  }
  ASSERT_LT(left, right) << "no window to take a picture of";
  fs::create_directories(*s_->shots);
  const fs::path file = *s_->shots / name;
  ASSERT_TRUE(SavePng(x_->Capture(left, top, right - left, bottom - top), file)) << file;
}

} // namespace zol::test
