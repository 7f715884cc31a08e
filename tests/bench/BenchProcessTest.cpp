// The real zol-ke-bench on the xcb platform under a private Xvfb, started as a shortcut starts a
// configured bench (--start --yes --port --history): it updates a logger plugged in, also through a
// pattern relative to its working folder; SIGTERM and the
// close box (Enter answers "No"; "Yes" chosen on the keyboard) during a transfer cancel the run,
// which ends with its history line, and the program ends with no run left behind. With twice the
// scale on a desktop (a window manager) the window opens inside the screen.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/X11Windows.h"
#include "bench/BenchDesktop.h"
#include "app/XvfbServer.h"
#include "e2e/ChildProcess.h"
#include "support/FindProgram.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const fs::path cCli = fs::path(ZOL_BENCH_PATH).parent_path() / "zol-ke-update-cli";

// The processes on the machine that run the command line beside the bench with this entry in their
// environment (which the bench's children inherit: an orphan that outlived the bench is found as
// well, and the runs of tests beside this one are not).
std::size_t RunsWith(const std::string& envEntry) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    std::ifstream cmd(proc.path() / "cmdline");
    std::string argv0;
    std::getline(cmd, argv0, '\0');
    if (argv0 != cCli.string()) continue;
    std::ifstream env(proc.path() / "environ");
    for (std::string entry; std::getline(env, entry, '\0');)
      if (entry == envEntry) ++n;
  }
  return n;
}

class BenchProcess : public ::testing::Test {
protected:
  void SetUp() override {
    xdotool_ = FindProgram("xdotool");
    ASSERT_FALSE(xdotool_.empty()) << "xdotool is not installed";
    xvfb_ = std::make_unique<XvfbServer>();
    x_ = std::make_unique<X11Windows>(xvfb_->Display());
    fs::create_directories(bench_);
    fs::create_directories(folder_.Path() / "runtime");
    fs::permissions(folder_.Path() / "runtime", fs::perms::owner_all);
    // The session bus library and fontconfig keep buffers until the process ends (fontconfig's
    // caches for the table's fonts); those are not the window's leaks.
    std::ofstream(folder_.Path() / "lsan.supp") << "leak:libdbus-1.so\nleak:libfontconfig.so\n";
  }

  std::vector<std::string> Env() const {
    return {"DISPLAY=" + xvfb_->Display(),
            "QT_QPA_PLATFORM=xcb",
            "XDG_CONFIG_HOME=" + folder_.ConfigHome(),
            "XDG_DATA_HOME=" + (folder_.Path() / "data").string(),
            "XDG_RUNTIME_DIR=" + (folder_.Path() / "runtime").string(),
            "LSAN_OPTIONS=suppressions=" + (folder_.Path() / "lsan.supp").string(),
            Tag()};
  }
  // Marks this test's bench and its runs.
  std::string Tag() const { return "ZOL_BENCH_TEST_RUNS=" + folder_.Path().string(); }

  std::unique_ptr<ChildProcess> StartBench() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{ZOL_BENCH_PATH, "--start", "--yes", "--port",
                                                                   (bench_ / "logger*").string(), "--history",
                                                                   history_},
                                          Env());
  }

  SimProcess& Logger(const std::string& name, std::vector<std::string> args) {
    args.insert(args.end(), {"--link", (bench_ / name).string()});
    loggers_.push_back(std::make_unique<SimProcess>(std::move(args)));
    return *loggers_.back();
  }

  std::vector<json> History() const {
    std::vector<json> records;
    std::ifstream in(history_);
    for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
    return records;
  }
  bool WaitForHistory(std::size_t n, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (History().size() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  // Waits until the simulated unit has received part of its image.
  static bool WaitForTransfer(const SimProcess& logger) {
    return logger.WaitForReport([](const json& r) { return r.value("image_bytes", 0) > 0; }, 240s).first;
  }

  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_);
    ChildProcess tool(std::move(args), Env());
    const auto status = tool.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "xdotool hangs";
    ASSERT_EQ(*status, 0) << tool.Dump();
  }

  TestFolder folder_{"zol-bench-process"};
  fs::path bench_ = folder_.Path() / "bench";
  std::string history_ = (folder_.Path() / "history.jsonl").string();
  std::string xdotool_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<X11Windows> x_;
  std::vector<std::unique_ptr<SimProcess>> loggers_;
};

TEST_F(BenchProcess, AConfiguredBenchUpdatesAndSigtermCancelsTheRunningUpdate) {
  auto bench = StartBench();
  ASSERT_TRUE(x_->WaitForWindow("ZOL KE Bench", 60s)) << bench->Dump();
  auto& first = Logger("logger1", {"--unit", "wlan", "--no-pace"});
  ASSERT_TRUE(WaitForHistory(1, 240s)) << bench->Dump();
  EXPECT_EQ(History()[0]["result_code"], 0);
  EXPECT_EQ(first.Report().value("programmed", false), true);

  auto& second = Logger("logger2", {"--unit", "wlan"});
  ASSERT_TRUE(WaitForTransfer(second)) << bench->Dump();
  bench->Signal(SIGTERM);
  ASSERT_EQ(bench->Wait(60s), 0) << bench->Dump();
  ASSERT_EQ(History().size(), 2u);
  EXPECT_EQ(History()[1]["result_code"], 20);
  EXPECT_EQ(History()[1]["port"], (bench_ / "logger2").string());
  EXPECT_EQ(second.Report().value("programmed", true), false);
  EXPECT_EQ(RunsWith(Tag()), 0u);
}

// Started in the folder of its ports with a pattern relative to it (as a shortcut with a working
// folder starts it), the bench's runs open what the pattern found: the logger is reached.
TEST_F(BenchProcess, ARelativePatternIsMatchedInTheWorkingFolderAndItsMatchIsWhatTheRunOpens) {
  ChildProcess bench({"/usr/bin/env", "-C", bench_.string(), ZOL_BENCH_PATH, "--start", "--yes", "--port", "logger*",
                      "--history", history_},
                     Env());
  ASSERT_TRUE(x_->WaitForWindow("ZOL KE Bench", 60s)) << bench.Dump();
  Logger("logger1", {"--no-pace", "--logger-class", "26136"});
  ASSERT_TRUE(WaitForHistory(1, 240s)) << bench.Dump();
  EXPECT_EQ(History()[0]["port"], (bench_ / "logger1").string());
  EXPECT_EQ(History()[0]["result_code"], 40); // no update for this logger: it answered
  bench.Signal(SIGTERM);
  ASSERT_EQ(bench.Wait(60s), 0) << bench.Dump();
}

TEST_F(BenchProcess, TheCloseBoxDuringARunAsksAndYesEndsTheProgramAfterTheRun) {
  auto bench = StartBench();
  const auto window = x_->WaitForWindow("ZOL KE Bench", 60s);
  ASSERT_TRUE(window) << bench->Dump();
  auto& logger = Logger("logger1", {"--unit", "wlan"});
  ASSERT_TRUE(WaitForTransfer(logger)) << bench->Dump();

  x_->RequestClose(window->id);
  auto confirm = x_->WaitForWindow("Confirm", 30s);
  ASSERT_TRUE(confirm) << bench->Dump();
  Xdotool({"windowfocus", "--sync", std::to_string(confirm->id), "key", "Return"}); // "No" is the default
  ASSERT_TRUE(x_->WaitFor([&](const XTopWindow& w) { return w.id == window->id; }, 5s));
  EXPECT_FALSE(bench->Wait(2s).has_value()) << bench->Dump();
  EXPECT_TRUE(History().empty());

  x_->RequestClose(window->id);
  confirm = x_->WaitForWindow("Confirm", 30s);
  ASSERT_TRUE(confirm) << bench->Dump();
  // Tab moves from "No" to "Yes"; the space bar presses it.
  Xdotool({"windowfocus", "--sync", std::to_string(confirm->id), "key", "Tab", "space"});
  ASSERT_EQ(bench->Wait(60s), 0) << bench->Dump();
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0]["result_code"], 20);
  EXPECT_EQ(logger.Report().value("programmed", true), false);
  EXPECT_EQ(RunsWith(Tag()), 0u);
}

TEST(BenchScaled, WithTwiceTheScaleTheWindowOpensInsideTheScreen) {
  // 2048 x 1536 at twice the scale: the room of a 1024 x 768 screen.
  BenchDesktop desktop(2048, 1536);
  const TestFolder folder("zol-bench-scaled");
  fs::create_directories(folder.Path() / "runtime");
  fs::permissions(folder.Path() / "runtime", fs::perms::owner_all);
  std::ofstream(folder.Path() / "lsan.supp") << "leak:libdbus-1.so\nleak:libfontconfig.so\n";
  ChildProcess bench({ZOL_BENCH_PATH, "--history", (folder.Path() / "history.jsonl").string()},
                     {"DISPLAY=" + desktop.Display(), "QT_QPA_PLATFORM=xcb", "QT_SCALE_FACTOR=2",
                      "XDG_CONFIG_HOME=" + folder.ConfigHome(), "XDG_DATA_HOME=" + (folder.Path() / "data").string(),
                      "XDG_RUNTIME_DIR=" + (folder.Path() / "runtime").string(),
                      "LSAN_OPTIONS=suppressions=" + (folder.Path() / "lsan.supp").string()});
  const auto window = desktop.WaitForClient("ZOL KE Bench", 60s);
  ASSERT_TRUE(window) << bench.Dump();
  std::optional<XRect> frame;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    std::this_thread::sleep_for(100ms);
    frame = desktop.FrameOf(*window);
  } while (!(frame && frame->Inside(desktop.Screen())) && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->Inside(desktop.Screen()))
      << frame->x << "," << frame->y << " " << frame->width << "x" << frame->height;
  // Most of the screen is used (the window is not a postage stamp in its middle).
  EXPECT_GE(frame->width, 2048 * 9 / 10);
  bench.Signal(SIGTERM);
  EXPECT_EQ(bench.Wait(60s), 0) << bench.Dump();
}

} // namespace
} // namespace zol::test
