// The bench window's own cost: zol-ke-bench (started as a configured shortcut starts it, on a
// private Xvfb) watches a bench folder; its CPU time is measured while it waits with nothing
// plugged in, then while N simulated loggers (paced at 57600 baud) are updated at once, each by
// its child run of zol-ke-update-cli. The children's CPU is counted apart (the bench's reaped
// children), so the window's share is its own.
//
//   bench_window [N]     (N loggers at once, 6 unless given)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/XvfbServer.h"
#include "e2e/ChildProcess.h"
#include "support/SimProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct CpuTimes {
  double self = 0;     // the process's own user + system seconds
  double children = 0; // of its reaped children
};

CpuTimes CpuOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::ostringstream read; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
  read << in.rdbuf();
  std::string text = read.str();
  // The fields after the command's closing parenthesis; utime is the 14th field of the line.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::vector<std::string> f;
  for (std::string s; rest >> s;) f.push_back(s);
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  if (f.size() < 15) return {};
  return {(std::stod(f[11]) + std::stod(f[12])) / tick, (std::stod(f[13]) + std::stod(f[14])) / tick};
}

long PeakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

std::size_t Lines(const fs::path& file) {
  std::ifstream in(file);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.empty() ? 0 : 1;
  return n;
}

std::size_t Succeeded(const fs::path& file) {
  std::ifstream in(file);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.find("\"result_code\":0") != std::string::npos ? 1 : 0;
  return n;
}

// A scratch folder, removed at the end.
struct Scratch {
  fs::path path;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zol-bench-window-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

} // namespace

int main(int argc, char* argv[]) try {
  const int loggers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
  zol::test::XvfbServer xvfb;
  const Scratch folder;
  const fs::path bench = folder.path / "bench";
  const fs::path history = folder.path / "history.jsonl";
  fs::create_directories(bench);
  fs::create_directories(folder.path / "config");
  fs::create_directories(folder.path / "runtime");
  fs::permissions(folder.path / "runtime", fs::perms::owner_all);
  zol::test::ChildProcess window(
      {ZOL_BENCH_PATH, "--start", "--yes", "--port", (bench / "logger*").string(), "--history", history.string()},
      {"DISPLAY=" + xvfb.Display(), "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (folder.path / "config").string(),
       "XDG_DATA_HOME=" + (folder.path / "data").string(), "XDG_RUNTIME_DIR=" + (folder.path / "runtime").string()});

  std::fprintf(stderr, "bench_window: idle ...\n");
  std::this_thread::sleep_for(5s); // started and watching
  const CpuTimes idleStart = CpuOf(window.Pid());
  const auto idleFrom = Clock::now();
  std::this_thread::sleep_for(30s);
  const CpuTimes idleEnd = CpuOf(window.Pid());
  const double idleWall = std::chrono::duration<double>(Clock::now() - idleFrom).count();

  std::fprintf(stderr, "bench_window: %d loggers at once ...\n", loggers);
  std::vector<std::unique_ptr<zol::test::SimProcess>> sims;
  const CpuTimes runStart = CpuOf(window.Pid());
  const auto runFrom = Clock::now();
  for (int i = 1; i <= loggers; ++i)
    sims.push_back(std::make_unique<zol::test::SimProcess>(
        std::vector<std::string>{"--unit", "wlan", "--link", (bench / ("logger" + std::to_string(i))).string()}));
  while (Lines(history) < static_cast<std::size_t>(loggers)) {
    if (Clock::now() - runFrom > 900s) throw std::runtime_error("the runs did not end within 15 minutes");
    std::this_thread::sleep_for(100ms);
  }
  const double runWall = std::chrono::duration<double>(Clock::now() - runFrom).count();
  std::this_thread::sleep_for(1s); // the last child reaped
  const CpuTimes runEnd = CpuOf(window.Pid());
  const long rss = PeakRssKb(window.Pid());
  window.Signal(SIGTERM);
  window.Wait(60s);

  std::printf("Bench window (zol-ke-bench on Xvfb, xcb), %d WLAN loggers paced at 57600 baud at once\n", loggers);
  std::printf("%-34s %10s %12s %12s\n", "phase", "wall s", "window CPU%", "runs CPU s");
  std::printf("%-34s %10.1f %12.2f %12s\n", "watching, nothing plugged in", idleWall,
              100.0 * (idleEnd.self - idleStart.self) / idleWall, "-");
  std::printf("%-34s %10.1f %12.2f %12.1f\n", "updating (plug-in to last history)", runWall,
              100.0 * (runEnd.self - runStart.self) / runWall, runEnd.children - runStart.children);
  std::printf("\nsucceeded: %zu of %d; window peak RSS %.1f MB; CPU%% is of one core\n", Succeeded(history), loggers,
              static_cast<double>(rss) / 1024.0);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_window: %s\n", e.what());
  return 1;
}
