// The Windows build of the updater's window (zol-ke-update.exe) under Wine on a private Xvfb: the
// port list from the registry's serial-device map, internal mode from the registry, the captions
// the X server holds for Wine's windows, the close behaviour, and a whole WLAN update from the
// window against the simulator on a COM port that Wine maps to the simulator's pseudo-terminal.
// Input goes through xdotool; texts of the window are read back through the clipboard.
//
// Run by the Windows build's tests (Windows.Window), not by the Linux build's. It needs:
//   ZOL_WINDOW_EXE  zol-ke-update.exe with Qt's DLLs and plug-ins beside it
//   ZOL_CLI_EXE     zol-ke-update-cli.exe of the same build
//   ZOL_SIM         zol-sim of a Linux build
//   WINEPREFIX      a prefix of this program's own: created when absent; its registry is changed
// With ZOL_WINE_SCREENSHOTS=<folder> the whole update also saves pictures of the window there
// (windows-1-idle.png, windows-2-running.png, windows-3-done.png).
#include <unistd.h>

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/LoggedProcess.h"
#include "app/X11Windows.h"
#include "app/XvfbServer.h"
#include "comm/Notifications.h"
#include "e2e/ChildProcess.h"
#include "e2e/TestFolder.h"
#include "support/SimProcess.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string cCaption = "ZOL KE Firmware Update v2020-01-07";
const std::string cInternCode = "4711";
const std::string cSettingsKey = "HKCU\\Software\\Quendaro\\Zol";
const std::string cSerialMapKey = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
// What Qt's message boxes on Windows put on the clipboard for Ctrl+C: caption, text and buttons,
// each part closed by this line.
const std::string cBoxSeparator = "---------------------------\n";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FindProgram(const std::string& name) {
  std::string_view rest = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return {};
}

// One Xvfb, one Wine prefix and its server for all tests. Wine's desktop process stays on the
// display of the first program of a server, so the prefix's server is ended before and after.
struct WineDesktop {
  std::string exe;
  std::string cli;
  std::string sim;
  std::string prefix;
  std::string xdotool;
  std::optional<fs::path> shots;
  fs::path logs;
  std::unique_ptr<XvfbServer> xvfb;
  std::unique_ptr<X11Windows> x;

  std::vector<std::string> WineEnv() const {
    return {"DISPLAY=" + xvfb->Display(), "WINEPREFIX=" + prefix};
  }

  // Runs scripts/windows-wine with these arguments and waits for it; throws when it hangs.
  int Wine(const std::vector<std::string>& args, const fs::path& log,
           std::chrono::milliseconds timeout = 180s) const {
    std::vector<std::string> argv = {ZOL_WINE_SCRIPT};
    argv.insert(argv.end(), args.begin(), args.end());
    LoggedProcess wine(argv, WineEnv(), log);
    const auto status = wine.Wait(timeout);
    if (!status) throw std::runtime_error("Wine hangs: " + wine.Dump());
    return *status;
  }
};

class WindowWine : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto d = std::make_unique<WineDesktop>();
    try {
      d->exe = Env("ZOL_WINDOW_EXE");
      d->cli = Env("ZOL_CLI_EXE");
      d->sim = Env("ZOL_SIM");
      d->prefix = Env("WINEPREFIX");
      for (const auto& [name, value] : {std::pair{"ZOL_WINDOW_EXE", d->exe}, std::pair{"ZOL_CLI_EXE", d->cli},
                                        std::pair{"ZOL_SIM", d->sim}, std::pair{"WINEPREFIX", d->prefix}})
        if (value.empty()) throw std::runtime_error(std::string(name) + " is not set (see the head of this test)");
      for (const auto& file : {d->exe, d->cli, d->sim})
        if (!fs::is_regular_file(file)) throw std::runtime_error(file + " does not exist");
      if (!fs::path(d->prefix).is_absolute()) throw std::runtime_error("WINEPREFIX must be an absolute path");
      if (const std::string shots = Env("ZOL_WINE_SCREENSHOTS"); !shots.empty()) d->shots = fs::absolute(shots);
      d->xdotool = FindProgram("xdotool");
      if (d->xdotool.empty()) throw std::runtime_error("xdotool is not installed");
      d->logs = fs::temp_directory_path() / ("zol-wine-window-" + std::to_string(::getpid()));
      fs::create_directories(d->logs);

      d->xvfb = std::make_unique<XvfbServer>();
      d->x = std::make_unique<X11Windows>(d->xvfb->Display());
      d->Wine({"--stop"}, d->logs / "stop.log");
      if (d->Wine({"--start"}, d->logs / "start.log", 300s) != 0)
        throw std::runtime_error("the Wine prefix cannot be prepared:\n" + ReadFile(d->logs / "start.log"));
      // Wine's dialog fonts fall back to a serif face where Windows has a sans-serif one.
      for (const char* face : {"MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "Segoe UI"})
        if (d->Wine({"reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", face, "/d", "DejaVu Sans", "/f"},
                    d->logs / "fonts.log") != 0)
          throw std::runtime_error("cannot set the font replacements");
      // COM ports an earlier, interrupted run may have left.
      for (const char* com : {"com31", "com32", "com33"}) fs::remove(fs::path(d->prefix) / "dosdevices" / com);
      desktop_ = std::move(d);
    } catch (const std::exception& e) {
      setupError_ = e.what();
      if (d->xvfb) {
        try {
          d->Wine({"--stop"}, d->logs / "stop.log");
        } catch (const std::exception&) {
          // The test's cleanup ends the server then.
        }
      }
    }
  }

  static void TearDownTestSuite() {
    if (desktop_) {
      // Nothing of Wine outlives the tests: the prefix's server and every program of it end now.
      desktop_->Wine({"--stop"}, desktop_->logs / "stop.log");
      std::error_code ignored;
      fs::remove_all(desktop_->logs, ignored);
    }
    desktop_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(desktop_) << "no Wine desktop: " << setupError_;
    d_ = desktop_.get();
    x_ = d_->x.get();
    ClearIntern();
  }

  void TearDown() override {
    // A window still open after a failure must not stay in the way of the next test.
    window_.reset();
  }

  // ---- Wine and the registry ----

  fs::path Log(const std::string& name) const { return work_.Path() / (name + ".log"); }

  void Reg(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"reg"};
    all.insert(all.end(), args.begin(), args.end());
    const fs::path log = Log("reg");
    ASSERT_EQ(d_->Wine(all, log), 0) << ReadFile(log);
  }

  void SetIntern(const std::string& type, const std::string& data) {
    Reg({"add", cSettingsKey, "/v", "intern", "/t", type, "/d", data, "/f"});
  }
  void ClearIntern() {
    // Fails harmlessly when there is no such value.
    d_->Wine({"reg", "delete", cSettingsKey, "/v", "intern", "/f"}, Log("reg-delete"));
  }

  // Values of the serial-device map, removed again with the object.
  class SerialMap {
  public:
    explicit SerialMap(WindowWine& test) : test_(test) {}
    ~SerialMap() {
      try {
        for (const auto& name : names_)
          test_.d_->Wine({"reg", "delete", cSerialMapKey, "/v", name, "/f"}, test_.Log("reg-delete"));
      } catch (const std::exception&) {
        // The map lives in memory only: it goes with the prefix's server at the end.
      }
    }
    SerialMap(const SerialMap&) = delete;
    SerialMap& operator=(const SerialMap&) = delete;
    void Add(const std::string& name, const std::string& port) {
      names_.push_back(name);
      test_.Reg({"add", cSerialMapKey, "/v", name, "/d", port, "/f"});
    }

  private:
    WindowWine& test_;
    std::vector<std::string> names_;
  };

  // A COM port of the prefix that leads to the simulator's pseudo-terminal; gone with the object.
  class ComPort {
  public:
    ComPort(const WineDesktop& d, const std::string& name, const std::string& pty)
        : link_(fs::path(d.prefix) / "dosdevices" / name) {
      fs::remove(link_);
      fs::create_symlink(pty, link_);
    }
    ~ComPort() {
      std::error_code ignored;
      fs::remove(link_, ignored);
    }
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

  private:
    fs::path link_;
  };

  // ---- the window ----

  void StartWindow() {
    window_ = std::make_unique<LoggedProcess>(std::vector<std::string>{ZOL_WINE_SCRIPT, d_->exe}, d_->WineEnv(),
                                              Log("window"));
  }

  // Waits for the window's program to end; its exit status.
  int WindowExit() {
    const auto status = window_->Wait(60s);
    if (!status) throw std::runtime_error("the window did not end\n" + window_->Dump());
    return *status;
  }

  XTopWindow WaitForMain() {
    // Qt's DLLs load slowly under Wine on a busy machine.
    const auto main = x_->WaitForWindow(cCaption, 120s);
    if (!main) throw std::runtime_error("the main window did not appear\n" + window_->Dump());
    return *main;
  }

  XTopWindow WaitForWindow(const std::string& title) {
    const auto w = x_->WaitForWindow(title, 60s);
    if (!w) throw std::runtime_error("no window \"" + title + "\"\n" + window_->Dump());
    return *w;
  }

  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), d_->xdotool);
    ChildProcess tool(std::move(args), {"DISPLAY=" + d_->xvfb->Display()});
    const auto status = tool.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "xdotool hangs";
    ASSERT_EQ(*status, 0) << tool.Dump();
  }

  // Gives the window the keyboard focus and types keys into it. Wine activates a window when the
  // window manager offers it the focus, not on the focus alone.
  void Keys(std::uint64_t window, const std::vector<std::string>& keys) {
    x_->GiveFocus(window);
    std::vector<std::string> args = {"windowfocus", "--sync", std::to_string(window), "key", "--delay", "50"};
    args.insert(args.end(), keys.begin(), keys.end());
    Xdotool(args);
  }
  void Type(std::uint64_t window, const std::string& text) {
    x_->GiveFocus(window);
    Xdotool({"windowfocus", "--sync", std::to_string(window), "type", "--delay", "30", text});
  }

  // Waits until the clipboard holds a text that satisfies pred; returns the last text seen.
  std::pair<bool, std::string> WaitForClipboard(const std::function<bool(const std::string&)>& pred) {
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
  // appended before it is copied, so that a clipboard left from an earlier copy is never taken
  // for it; the field keeps that text.
  std::string FieldText(const XTopWindow& main, int step) {
    const std::string tag = "#" + std::to_string(step) + "#";
    Keys(main.id, {"End"});
    Type(main.id, tag);
    Keys(main.id, {"ctrl+a", "ctrl+c"});
    const auto [found, text] = WaitForClipboard([&](const std::string& t) { return t.ends_with(tag); });
    if (!found) throw std::runtime_error("the port field's text did not reach the clipboard (last: " + text + ")");
    return text.substr(0, text.size() - tag.size());
  }

  // The texts the port field shows: first as the window starts, then after each Down until the
  // list ends. Down selects the next entry of the list and shows it in the field; after the last
  // one it leaves the field as it is. Before each Down the field gets a marker, so that the end of
  // the list shows as the marker.
  std::vector<std::string> ReadPortField(const XTopWindow& main) {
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

  // Types the port into the port field and checks that it arrived.
  void TypePort(const XTopWindow& main, const std::string& port) {
    Keys(main.id, {"ctrl+a", "BackSpace"});
    Type(main.id, port);
    Keys(main.id, {"ctrl+a", "ctrl+c"});
    const auto [typed, text] = WaitForClipboard([&](const std::string& t) { return t == port; });
    ASSERT_TRUE(typed) << "the port field holds " << text;
  }
  // Update follows the port field.
  void PressUpdate(const XTopWindow& main) { Keys(main.id, {"Tab", "space"}); }
  void StartUpdate(const XTopWindow& main, const std::string& port) {
    ASSERT_NO_FATAL_FAILURE(TypePort(main, port));
    PressUpdate(main);
  }

  // Opens Info > Firmware. Once the overview is there, the program has handled everything it did
  // before it read that input, showing the report window included.
  XTopWindow OpenOverview(const XTopWindow& main) {
    Xdotool({"mousemove", "--window", std::to_string(main.id), "15", "10", "click", "1"});
    Keys(main.id, {"Down", "Return"});
    return WaitForWindow("Overview");
  }

  // Presses the default button of a modal window and waits until it is gone. Wine hands a close
  // request to the program before the keys that came earlier, and the program ignores it while a
  // modal window blocks the main window.
  void CloseWithReturn(const XTopWindow& w) {
    Keys(w.id, {"Return"});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      const auto now = x_->Read(w.id);
      if (!now || !now->viewable) return;
      if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("\"" + w.netWmName + "\" stays open");
      std::this_thread::sleep_for(50ms);
    }
  }

  // A message box of the program other than the main window, captioned with the application title.
  std::optional<XTopWindow> WaitForBox(const XTopWindow& main, std::chrono::milliseconds timeout) {
    return x_->WaitFor([&](const XTopWindow& w) { return w.id != main.id && w.netWmName == cCaption; }, timeout);
  }

  // The text of a message box: Ctrl+C in it puts caption, text and buttons on the clipboard.
  std::string BoxText(const XTopWindow& box) {
    Keys(box.id, {"ctrl+c"});
    const auto [found, text] = WaitForClipboard([](const std::string& t) { return t.starts_with(cBoxSeparator); });
    if (!found) throw std::runtime_error("the box's text did not reach the clipboard (last: " + text + ")");
    return text;
  }

  // A run that holds the port: the worker has written to the logger.
  void WaitForRunOnPort(const SimProcess& sim) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (sim.TraceLines().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(sim.TraceLines().empty()) << "the run did not start\n" << window_->Dump();
  }

  // Saves the part of the screen that the program's windows cover as a PNG picture, when
  // pictures were asked for.
  void Screenshot(const std::string& name) {
    if (!d_->shots) return;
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
    const XScreenImage shot = x_->Capture(left, top, right - left, bottom - top);
    ASSERT_GT(shot.width, 0);
    QImage image(shot.width, shot.height, QImage::Format_RGB32);
    for (int row = 0; row < shot.height; ++row)
      for (int column = 0; column < shot.width; ++column)
        image.setPixel(column, row,
                       0xff000000U | shot.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(shot.width) +
                                                 static_cast<std::size_t>(column)]);
    fs::create_directories(*d_->shots);
    const fs::path file = *d_->shots / name;
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG")) << file;
  }

  static inline std::unique_ptr<WineDesktop> desktop_;
  static inline std::string setupError_;
  WineDesktop* d_ = nullptr;
  X11Windows* x_ = nullptr;
  TestFolder work_{"zol-wine-window"};
  std::unique_ptr<LoggedProcess> window_;
};

TEST_F(WindowWine, PortListHoldsTheVirtualComPortsOfTheSerialMapInItsOrder) {
  // Only values named "\Device\VCP..." (letter case ignored) count; Wine's own \Device\Serial0
  // = COM1 is there as well. Wine lists the values by name, so the names are in the order in which
  // they are written; the port names are not, and must not be sorted.
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> added;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"no virtual COM port: the field starts empty",
       {{"\\Device\\USBSER000", "COM9"}, {"x\\Device\\VCP9", "COM10"}, {"\\Device\\VCX0", "COM11"}},
       {""}},
      {"the first entry selected, the others in the map's order, duplicates kept",
       {{"\\Device\\VCP0", "COM12"}, {"\\Device\\VCP1", "COM5"}, {"\\Device\\VCP2", "COM5"},
        {"\\DEVICE\\Vcp3", "COM7"}},
       {"COM12", "COM5", "COM5", "COM7"}},
  };
  SerialMap map(*this);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, port] : c.added) ASSERT_NO_FATAL_FAILURE(map.Add(name, port));
    StartWindow();
    const XTopWindow main = WaitForMain();
    EXPECT_EQ(ReadPortField(main), c.shown);
    x_->RequestClose(main.id);
    EXPECT_EQ(WindowExit(), 0) << window_->Dump();
  }
}

TEST_F(WindowWine, InternalModeFollowsTheRegistryValue) {
  struct Case {
    std::string type; // empty: no value
    std::string data;
    bool intern;
  };
  const std::vector<Case> cases = {
      {"REG_DWORD", cInternCode, true}, {"REG_DWORD", "4712", false}, {"REG_DWORD", "0x" + cInternCode, false},
      {"REG_SZ", cInternCode, true},    {"REG_SZ", "4711x", false},   {"REG_SZ", "abc", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.empty() ? "no value" : c.type + " " + c.data);
    if (c.type.empty()) ClearIntern();
    else SetIntern(c.type, c.data);
    StartWindow();
    const XTopWindow main = WaitForMain();
    const XTopWindow overview = OpenOverview(main);
    EXPECT_EQ(x_->WaitForWindow("Report", 0ms).has_value(), c.intern);
    CloseWithReturn(overview);
    x_->RequestClose(main.id);
    EXPECT_EQ(WindowExit(), 0) << window_->Dump();
  }
}

TEST_F(WindowWine, CaptionsAreExactlyTheDescribedTexts) {
  SetIntern("REG_DWORD", cInternCode);
  StartWindow();
  const XTopWindow main = WaitForMain();
  EXPECT_EQ(main.wmName, cCaption);
  const XTopWindow report = WaitForWindow("Report");
  EXPECT_EQ(report.wmName, "Report");
  const XTopWindow overview = OpenOverview(main);
  EXPECT_EQ(overview.wmName, "Overview");
  CloseWithReturn(overview);

  // A run on a port that does not exist ends in a box captioned with the application title.
  ASSERT_NO_FATAL_FAILURE(StartUpdate(main, "COM33"));
  const auto box = WaitForBox(main, 120s);
  ASSERT_TRUE(box.has_value()) << window_->Dump();
  EXPECT_EQ(box->wmName, cCaption);
  EXPECT_TRUE(BoxText(*box).starts_with(cBoxSeparator + cCaption + "\n" + cBoxSeparator));
  CloseWithReturn(*box);

  x_->RequestClose(main.id);
  EXPECT_EQ(WindowExit(), 0) << window_->Dump();
}

TEST_F(WindowWine, CloseBoxWhileIdleEndsTheProgram) {
  SetIntern("REG_DWORD", cInternCode);
  StartWindow();
  const XTopWindow main = WaitForMain();
  const XTopWindow report = WaitForWindow("Report");
  // The report window refuses the close box; the program handles that before the input that
  // opens the overview.
  x_->RequestClose(report.id);
  const XTopWindow overview = OpenOverview(main);
  const auto reportNow = x_->Read(report.id);
  ASSERT_TRUE(reportNow.has_value());
  EXPECT_TRUE(reportNow->viewable);
  CloseWithReturn(overview);

  x_->RequestClose(main.id);
  EXPECT_EQ(WindowExit(), 0) << window_->Dump();
}

TEST_F(WindowWine, CloseBoxDuringARunWithYesEndsTheProgramAndFreesThePort) {
  SetIntern("REG_DWORD", cInternCode); // no question before the run; the command line may read info only
  SimProcess sim({"--unit", "wlan"}, 20s, d_->sim);
  const ComPort com(*d_, "com31", sim.Port());
  StartWindow();
  const XTopWindow main = WaitForMain();
  WaitForWindow("Report"); // shown last at start-up; it takes the focus when it appears
  ASSERT_NO_FATAL_FAILURE(StartUpdate(main, "COM31"));
  ASSERT_NO_FATAL_FAILURE(WaitForRunOnPort(sim));

  x_->RequestClose(main.id);
  const XTopWindow confirm = WaitForWindow("Confirm");
  EXPECT_EQ(confirm.wmName, "Confirm");
  const auto mainNow = x_->Read(main.id);
  ASSERT_TRUE(mainNow.has_value());
  EXPECT_EQ(mainNow->netWmName, cCaption); // a run does not change the caption
  Keys(confirm.id, {"Return"});            // "Yes" is the default button
  EXPECT_EQ(WindowExit(), 0) << window_->Dump();

  // The port is free: the command line of the same build opens it and reads logger and unit.
  const fs::path log = Log("cli");
  std::vector<std::string> argv = {ZOL_WINE_SCRIPT, d_->cli, "--port", "COM31", "--read-info-only"};
  auto env = d_->WineEnv();
  env.push_back("ZOL_TEST_FAST_WAITS=1");
  LoggedProcess cli(argv, env, log);
  const auto status = cli.Wait(180s);
  ASSERT_TRUE(status.has_value()) << cli.Dump();
  EXPECT_EQ(*status, cEX_INFO_ONLY) << cli.Dump() << sim.LogText();
}

TEST_F(WindowWine, WholeWlanUpdateFromTheWindow) {
  // Normal mode, as a customer runs it; the simulator delivers at once rather than at the line's
  // rate, the window keeps its real waits.
  SimProcess sim({"--unit", "wlan", "--no-pace"}, 20s, d_->sim);
  const ComPort com(*d_, "com32", sim.Port());
  StartWindow();
  const XTopWindow main = WaitForMain();
  ASSERT_NO_FATAL_FAILURE(TypePort(main, "COM32"));
  if (d_->shots) {
    Keys(main.id, {"End"}); // the port not selected in the picture
    ASSERT_NO_FATAL_FAILURE(Screenshot("windows-1-idle.png"));
  }
  PressUpdate(main);
  const XTopWindow question = WaitForWindow("Confirm"); // normal mode asks before an update
  const auto started = std::chrono::steady_clock::now();
  Keys(question.id, {"Return"}); // "Yes"

  if (d_->shots) {
    // About a third of the packed image (487768 bytes) has reached the unit.
    const auto [midway, report] =
        sim.WaitForReport([](const nlohmann::json& r) { return r.value("packed_bytes", 0) > 160000; }, 300s);
    ASSERT_TRUE(midway) << report.dump();
    ASSERT_NO_FATAL_FAILURE(Screenshot("windows-2-running.png"));
  }

  const auto box = WaitForBox(main, 600s);
  ASSERT_TRUE(box.has_value()) << window_->Dump() << sim.LogText();
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  std::cout << "whole WLAN update from the window under Wine: " << took.count() << " s\n";
  RecordProperty("update_seconds", static_cast<int>(took.count()));
  const std::string text = BoxText(*box);
  ASSERT_NO_FATAL_FAILURE(Screenshot("windows-3-done.png"));
  EXPECT_NE(text.find("\nUpdate WLAN ZOL610W2D V1.04 succesfully completed.\n"), std::string::npos) << text;
  CloseWithReturn(*box);

  const auto report = sim.Report();
  EXPECT_EQ(report.value("programmed", false), true) << report.dump();
  x_->RequestClose(main.id);
  EXPECT_EQ(WindowExit(), 0) << window_->Dump();
}

} // namespace
} // namespace zol::test
