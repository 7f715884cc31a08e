// The real zol-ke-update on the xcb platform under a private Xvfb: closing, signals, the captions the
// X server holds, and internal mode decided alike by the window and the command line; with a window
// manager (openbox) as on a desktop: the windows' places by their frames, the focus at start, and
// Enter on every question. Input goes through xdotool (the X test extension, as a keyboard would)
// and the close box is the request a window manager sends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/WindowManager.h"
#include "app/X11Windows.h"
#include "app/XvfbServer.h"
#include "comm/Notifications.h"
#include "e2e/ChildProcess.h"
#include "support/FindProgram.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;

const std::string cCaption = "ZOL KE Firmware Update v2020-01-07";
const std::string cInternOn = "[General]\nintern=4711\n";

class WindowX11 : public ::testing::Test {
protected:
  void SetUp() override {
    // Both come with scripts/install-deps.
    xdotool_ = FindProgram("xdotool");
    ASSERT_FALSE(xdotool_.empty()) << "xdotool is not installed";
    xvfb_ = std::make_unique<XvfbServer>();
    x_ = std::make_unique<X11Windows>(xvfb_->Display());
    std::filesystem::permissions(runtime_.Path(), std::filesystem::perms::owner_all);
    // The session bus and font libraries keep buffers until the process ends; not the window's leaks.
    std::ofstream(runtime_.Path() / "lsan.supp") << "leak:libdbus-1.so\nleak:libfontconfig.so\n";
    WriteSettings(cInternOn);
  }

  void WriteSettings(const std::string& content) {
    std::filesystem::create_directories(config_.Path() / "Quendaro");
    std::ofstream(config_.Path() / "Quendaro" / "Zol.conf", std::ios::trunc) << content;
  }

  std::vector<std::string> Env() const {
    // The runs' history lines go into the test's data folder, never the user's.
    return {"DISPLAY=" + xvfb_->Display(),
            "QT_QPA_PLATFORM=xcb",
            "XDG_CONFIG_HOME=" + config_.Path().string(),
            "XDG_DATA_HOME=" + (config_.Path() / "data").string(),
            "XDG_RUNTIME_DIR=" + runtime_.Path().string(),
            "LSAN_OPTIONS=suppressions=" + (runtime_.Path() / "lsan.supp").string()};
  }

  std::unique_ptr<ChildProcess> StartWindow(std::vector<std::string> args = {}) {
    args.insert(args.begin(), ZOL_APP_PATH);
    return std::make_unique<ChildProcess>(std::move(args), Env());
  }

  // Runs xdotool with these arguments and waits for it.
  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_);
    ChildProcess tool(std::move(args), Env());
    const auto status = tool.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "xdotool hangs";
    ASSERT_EQ(*status, 0) << tool.Dump();
  }

  // Gives the window the keyboard focus and types keys into it.
  void Keys(std::uint64_t window, const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"windowfocus", "--sync", std::to_string(window), "key", "--delay", "50"};
    args.insert(args.end(), keys.begin(), keys.end());
    Xdotool(args);
  }
  void Type(std::uint64_t window, const std::string& text) {
    Xdotool({"windowfocus", "--sync", std::to_string(window), "type", "--delay", "20", text});
  }

  // The main window with its caption; starts nothing.
  XTopWindow WaitForMain() {
    const auto main = x_->WaitForWindow(cCaption, 60s);
    if (!main) throw std::runtime_error("the main window did not appear");
    return *main;
  }

  // Types the port into the port field and presses Update (internal mode asks nothing).
  void StartUpdate(const XTopWindow& main, const std::string& port) {
    Keys(main.id, {"ctrl+a", "BackSpace"});
    Type(main.id, port);
    Keys(main.id, {"Tab", "space"});
  }

  // The port is free: no lock on it, and the headless updater reads logger and unit on it.
  void ExpectPortUsable(const SimProcess& sim) {
    const int fd = ::open(sim.Port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the port is still locked";
    ::close(fd);
    ChildProcess cli({ZOL_CLI_PATH, "--port", sim.Port(), "--read-info-only"}, Env());
    const auto status = cli.Wait(120s);
    ASSERT_TRUE(status.has_value()) << cli.Dump();
    EXPECT_EQ(*status, cEX_INFO_ONLY) << cli.Dump(); // logger and unit identified
  }

  // A run that holds the port: the worker has written to the logger.
  void WaitForRunOnPort(const SimProcess& sim) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (sim.TraceLines().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(sim.TraceLines().empty()) << "the run did not start on " << sim.Port();
  }

  TestFolder config_{"zol-x11-config"};
  TestFolder runtime_{"zol-x11-runtime"};
  std::string xdotool_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<X11Windows> x_;
};

// The same with a window manager that frames, places and focuses the windows.
class WindowX11Desktop : public WindowX11 {
protected:
  void SetUp() override {
    WindowX11::SetUp();
    if (HasFatalFailure()) return;
    wm_ = std::make_unique<WindowManager>(xvfb_->Display(), *x_);
  }
  void TearDown() override { wm_.reset(); }

  // The window with this caption once the window manager has framed it.
  XTopWindow WaitForFramed(const std::string& title) {
    const auto w = x_->WaitFor([&](const XTopWindow& t) { return t.netWmName == title && t.framed; }, 60s);
    if (!w) throw std::runtime_error("no framed window \"" + title + "\"");
    return *w;
  }

  // Waits until a window has settled where pred wants it (it may be placed again once its frame is
  // known); returns the last reading either way.
  XTopWindow WaitUntil(std::uint64_t id, const std::function<bool(const XTopWindow&)>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      const auto w = x_->Read(id);
      if (!w) throw std::runtime_error("the window went");
      if (pred(*w) || std::chrono::steady_clock::now() >= deadline) return *w;
      std::this_thread::sleep_for(50ms);
    }
  }

  // Waits until a window is closed or unmapped; false when it is still shown after 10 s.
  bool WaitGone(std::uint64_t id) {
    const auto gone = [&] {
      const auto w = x_->Read(id);
      return !w || !w->viewable;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!gone() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    return gone();
  }

  // Info > Firmware, by the keyboard of the main window.
  XTopWindow OpenOverview(const XTopWindow& main) {
    Xdotool({"mousemove", "--window", std::to_string(main.id), "15", "10", "click", "1"});
    Keys(main.id, {"Down", "Return"});
    return WaitForFramed("Overview");
  }

  std::unique_ptr<WindowManager> wm_;
};

std::string Rect(const XTopWindow& w) {
  return std::to_string(w.frameX) + "," + std::to_string(w.frameY) + " " + std::to_string(w.frameWidth) + "x" +
         std::to_string(w.frameHeight);
}

TEST_F(WindowX11, CaptionsAreExactlyTheDescribedTexts) {
  auto app = StartWindow({"f:+"});
  const XTopWindow main = WaitForMain();
  EXPECT_EQ(main.wmName, cCaption);
  EXPECT_EQ(main.iconName, cCaption); // the application title while idle
  const auto report = x_->WaitForWindow("Report", 30s);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->wmName, "Report");

  // Info > Firmware opens the overview.
  Xdotool({"mousemove", "--window", std::to_string(main.id), "15", "10", "click", "1"});
  Keys(main.id, {"Down", "Return"});
  const auto overview = x_->WaitForWindow("Overview", 30s);
  ASSERT_TRUE(overview.has_value()) << app->Dump();
  EXPECT_EQ(overview->wmName, "Overview");
  Keys(overview->id, {"Return"});

  // A run on a port that does not exist ends in a box captioned with the application title.
  StartUpdate(main, "/nonexistent/zol-port");
  const auto box = x_->WaitFor([&](const XTopWindow& w) { return w.id != main.id && w.netWmName == cCaption; }, 60s);
  ASSERT_TRUE(box.has_value()) << app->Dump();
  EXPECT_EQ(box->wmName, cCaption);
  Keys(box->id, {"Return"});

  x_->RequestClose(main.id);
  const auto status = app->Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the window did not end";
  EXPECT_EQ(*status, 0) << app->Dump();
}

TEST_F(WindowX11, CloseWhileIdleEndsTheProgram) {
  auto app = StartWindow();
  const XTopWindow main = WaitForMain();
  const auto report = x_->WaitForWindow("Report", 30s);
  ASSERT_TRUE(report.has_value());
  // The report window refuses the close box. The program handles the request before the input that
  // follows, so the report is still there when the overview opens.
  x_->RequestClose(report->id);
  Xdotool({"mousemove", "--window", std::to_string(main.id), "15", "10", "click", "1"});
  Keys(main.id, {"Down", "Return"});
  const auto overview = x_->WaitForWindow("Overview", 30s);
  ASSERT_TRUE(overview.has_value()) << app->Dump();
  const auto reportNow = x_->Read(report->id);
  ASSERT_TRUE(reportNow.has_value());
  EXPECT_TRUE(reportNow->viewable);
  Keys(overview->id, {"Return"});
  // The Close button: the port field has the focus, Update and Close follow.
  Keys(main.id, {"Tab", "Tab", "space"});
  const auto status = app->Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the window did not end";
  EXPECT_EQ(*status, 0) << app->Dump();
  EXPECT_TRUE(x_->Windows().empty());
}

TEST_F(WindowX11, CloseDuringARunWithYesEndsTheProcessAndFreesThePort) {
  SimProcess sim({"--unit", "wlan"});
  auto app = StartWindow();
  const XTopWindow main = WaitForMain();
  StartUpdate(main, sim.Port());
  WaitForRunOnPort(sim);

  x_->RequestClose(main.id);
  const auto confirm = x_->WaitForWindow("Confirm", 30s);
  ASSERT_TRUE(confirm.has_value()) << app->Dump();
  EXPECT_EQ(confirm->wmName, "Confirm");
  const auto mainNow = x_->Read(main.id);
  ASSERT_TRUE(mainNow.has_value());
  EXPECT_EQ(mainNow->netWmName, cCaption); // a run does not change the caption
  Keys(confirm->id, {"Tab", "space"});     // "Yes" ("No" is the default button)

  const auto status = app->Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the window did not end";
  EXPECT_EQ(*status, 0) << app->Dump();
  ExpectPortUsable(sim);
}

TEST_F(WindowX11, SigtermDuringARunEndsTheProcessAndFreesThePort) {
  SimProcess sim({"--unit", "wlan"});
  auto app = StartWindow();
  const XTopWindow main = WaitForMain();
  StartUpdate(main, sim.Port());
  WaitForRunOnPort(sim);

  app->Signal(SIGTERM);
  const auto status = app->Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the window did not end";
  EXPECT_EQ(*status, 0) << app->Dump();
  ExpectPortUsable(sim);
}

TEST_F(WindowX11, WindowAndCommandLineDecideInternalModeAlike) {
  struct Case {
    std::string settings;
    bool intern;
  };
  const std::vector<Case> cases = {
      {"[General]\nintern=4711\nintern=1\n", false},
      {"intern=1\n[Other]\nintern=4711\n[general]\nintern=4711 ; set by the service team\n", true},
      {"[General]\nintern=4711,1\n", false},
  };
  for (const auto& c : cases) {
    WriteSettings(c.settings);
    // The command line refuses an option of internal mode (usage error, 2) outside it; in it, the
    // run fails on the missing port.
    ChildProcess cli({ZOL_CLI_PATH, "--port", "/nonexistent/zol-port", "--read-info-only"}, Env());
    const auto cliStatus = cli.Wait(60s);
    ASSERT_TRUE(cliStatus.has_value()) << cli.Dump();
    EXPECT_EQ(*cliStatus, c.intern ? cEX_PORT : 2) << c.settings << cli.Dump();

    // The window shows its report window exactly in internal mode.
    auto app = StartWindow();
    const XTopWindow main = WaitForMain();
    EXPECT_EQ(x_->WaitForWindow("Report", c.intern ? 30s : 2s).has_value(), c.intern) << c.settings;
    x_->RequestClose(main.id);
    const auto status = app->Wait(30s);
    ASSERT_TRUE(status.has_value()) << "the window did not end";
    EXPECT_EQ(*status, 0) << app->Dump();
  }
}

TEST_F(WindowX11Desktop, ReportAndOverviewSitByTheFramesFromTheFirstOpening) {
  auto app = StartWindow();
  const XTopWindow main = WaitForFramed(cCaption);
  const XTopWindow report = WaitForFramed("Report");
  // The report's frame starts at the main window's frame's bottom-left corner: its title bar covers
  // nothing of the main window's status bar.
  const auto under = [&](const XTopWindow& r) {
    const auto m = x_->Read(main.id);
    return m && r.frameX == m->frameX && r.frameY == m->frameY + m->frameHeight;
  };
  const XTopWindow placed = WaitUntil(report.id, under);
  EXPECT_TRUE(under(placed)) << "main " << Rect(*x_->Read(main.id)) << " report " << Rect(placed);
  EXPECT_EQ(placed.width, main.width);

  // The overview opens over the main window, top-left corners and outer heights alike, the first
  // time as every time after.
  for (int opening = 1; opening <= 2; ++opening) {
    const XTopWindow overview = OpenOverview(main);
    const auto over = [&](const XTopWindow& o) {
      const auto m = x_->Read(main.id);
      return m && o.frameX == m->frameX && o.frameY == m->frameY && o.frameHeight == m->frameHeight;
    };
    const XTopWindow shown = WaitUntil(overview.id, over);
    EXPECT_TRUE(over(shown)) << "opening " << opening << ": main " << Rect(*x_->Read(main.id)) << " overview "
                             << Rect(shown);
    Keys(overview.id, {"Return"});
    ASSERT_TRUE(WaitGone(overview.id)) << "the overview did not close";
  }

  // The report still follows when the main window is moved.
  Xdotool({"windowmove", std::to_string(main.id), "100", "120"});
  const XTopWindow followed = WaitUntil(report.id, [&](const XTopWindow& r) {
    const auto m = x_->Read(main.id);
    return m && m->frameX != main.frameX && under(r);
  });
  EXPECT_TRUE(under(followed)) << "main " << Rect(*x_->Read(main.id)) << " report " << Rect(followed);

  x_->RequestClose(main.id);
  const auto status = app->Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the window did not end";
  EXPECT_EQ(*status, 0) << app->Dump();
}

TEST_F(WindowX11Desktop, APortTypedAtOnceGoesIntoThePortField) {
  SimProcess sim({"--unit", "wlan"});
  auto app = StartWindow();
  const XTopWindow main = WaitForFramed(cCaption);
  WaitForFramed("Report");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (x_->FocusWindow() != main.id && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(x_->FocusWindow(), main.id) << "the main window does not have the focus";

  // Typed into whatever has the focus, as a technician would: the port field, then Update.
  Xdotool({"key", "--delay", "50", "ctrl+a", "BackSpace"});
  Xdotool({"type", "--delay", "20", sim.Port()});
  Xdotool({"key", "--delay", "50", "Tab", "space"});
  WaitForRunOnPort(sim);

  app->Signal(SIGTERM);
  const auto status = app->Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the window did not end";
  EXPECT_EQ(*status, 0) << app->Dump();
}

// Enter on a question whose "Yes" gives something up answers "No": the update is not started (the
// Update button still asks again), the measurements are kept.
TEST_F(WindowX11Desktop, EnterOnTheUpdateQuestionsStartsNothing) {
  struct Case {
    std::string settings;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"", {}},              // normal mode: "Do you save your measurements ? ..."
      {"", {"mf:+"}},        // "This update clears all measurements! ..."
      {cInternOn, {"mf:+"}}, // asked in internal mode as well
  };
  SimProcess sim({"--unit", "wlan"});
  for (const auto& c : cases) {
    WriteSettings(c.settings);
    auto app = StartWindow(c.args);
    const XTopWindow main = WaitForFramed(cCaption);
    Keys(main.id, {"ctrl+a", "BackSpace"});
    Type(main.id, sim.Port());
    Keys(main.id, {"Tab", "space"});
    for (int ask = 0; ask < 2; ++ask) {
      const auto confirm = x_->WaitForWindow("Confirm", 30s);
      ASSERT_TRUE(confirm.has_value()) << c.settings << " ask " << ask << app->Dump();
      Keys(confirm->id, {"Return"});
      ASSERT_TRUE(WaitGone(confirm->id)) << "the question is still open";
      // Idle still: Update (which keeps the focus) asks again.
      if (ask == 0) Keys(main.id, {"space"});
    }
    EXPECT_TRUE(sim.TraceLines().empty()) << "a run started on " << sim.Port();
    x_->RequestClose(main.id);
    const auto status = app->Wait(30s);
    ASSERT_TRUE(status.has_value()) << "the window did not end";
    EXPECT_EQ(*status, 0) << app->Dump();
  }
}

TEST_F(WindowX11Desktop, EnterOnTheCloseQuestionKeepsTheRun) {
  SimProcess sim({"--unit", "wlan"});
  auto app = StartWindow();
  const XTopWindow main = WaitForFramed(cCaption);
  StartUpdate(main, sim.Port());
  WaitForRunOnPort(sim);

  x_->RequestClose(main.id);
  const auto confirm = x_->WaitForWindow("Confirm", 30s);
  ASSERT_TRUE(confirm.has_value()) << app->Dump();
  Keys(confirm->id, {"Return"});
  ASSERT_TRUE(WaitGone(confirm->id)) << "the question is still open";

  // The program and its run go on: the logger keeps being spoken to.
  EXPECT_FALSE(app->Wait(1s).has_value()) << "the program ended: " << app->Dump();
  const std::size_t lines = sim.TraceLines().size();
  const auto more = std::chrono::steady_clock::now() + 60s;
  while (sim.TraceLines().size() == lines && std::chrono::steady_clock::now() < more) std::this_thread::sleep_for(50ms);
  EXPECT_GT(sim.TraceLines().size(), lines) << "the run stopped";
  const auto mainNow = x_->Read(main.id);
  ASSERT_TRUE(mainNow.has_value());
  EXPECT_TRUE(mainNow->viewable);

  app->Signal(SIGTERM);
  const auto status = app->Wait(30s);
  ASSERT_TRUE(status.has_value()) << "the window did not end";
  EXPECT_EQ(*status, 0) << app->Dump();
}

} // namespace
} // namespace zol::test
