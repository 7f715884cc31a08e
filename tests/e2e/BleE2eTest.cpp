// Whole BLE updates: the command-line updater against the simulated logger with a BLE bootloader
// behind its transparent mode, on a pseudo-terminal. The updater writes the DFU tool it carries and
// the package into a private run folder, hands the line over and follows the tool's output; the
// read-back after the settling time decides the result.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "firmware/Catalogue.h"
#include "support/ReportTexts.h"
#include "support/Sha256Hex.h"
#include "support/SimProcess.h"
#include "support/Workspace.h"

namespace zol::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int cBleEntry = 3;
const std::string cEntryText = "BLE2 ZOL610WD V2.05, NINA B3 UART, BL5.0";
const std::string cUnitClass = "Class 26156 [BLE2 ZOL610WD]";
const std::string cSuccess = "Update BLE2 ZOL610WD V2.05 succesfully completed.";

// The command line for a port; `wrapper` goes in front of it (a program that prepares the run and
// then executes the rest of its arguments), `env` adds to its environment.
ChildProcess StartCli(const Workspace& ws, const std::string& port, bool fastWaits,
                      std::vector<std::string> wrapper = {}, std::vector<std::string> env = {}) {
  wrapper.insert(wrapper.end(), {ZOL_CLI_PATH, "--port", port});
  env.insert(env.end(), {"XDG_CONFIG_HOME=" + ws.ConfigHome(), "TMPDIR=" + ws.Temp().string(),
                         fastWaits ? "ZOL_TEST_FAST_WAITS=1" : "ZOL_TEST_FAST_WAITS="});
  return ChildProcess(std::move(wrapper), std::move(env));
}

// Processes running the DFU tool from a run folder below temp (by their command line).
std::vector<pid_t> ToolProcesses(const fs::path& temp) {
  std::vector<pid_t> pids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    std::ifstream statFile(e.path() / "stat");
    std::string pid, comm, state;
    statFile >> pid >> comm >> state;
    if (state == "Z" || state.empty()) continue; // ended, waiting only to be reaped
    if (first.starts_with(temp.string() + "/zolke_") && first.ends_with("/zol_ble_dfu.exe"))
      pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

std::ptrdiff_t IndexOf(const Texts& texts, const std::string& text) {
  const auto it = std::find(texts.begin(), texts.end(), text);
  return it == texts.end() ? -1 : it - texts.begin();
}

std::vector<int> ProgressValues(const Texts& texts) {
  std::vector<int> values;
  for (const auto& t : texts)
    if (t.starts_with("Progress ")) values.push_back(std::stoi(t.substr(9)));
  return values;
}

// The application image "zol-ble.bin" of the package the updater carries as the BLE entry.
std::vector<std::uint8_t> CarriedApplication() {
  TBl3FileHeader header;
  std::uint32_t imageSize = 0;
  std::uint32_t packedSize = 0;
  std::span<const std::uint8_t> data;
  if (!GetFirmware(cBleEntry, header, imageSize, packedSize, data)) throw std::runtime_error("no BLE entry");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data.data(), imageSize, 0, &error);
  if (source == nullptr) throw std::runtime_error("zip source failed");
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    throw std::runtime_error("the carried package is not a zip archive");
  }
  const std::unique_ptr<zip_t, void (*)(zip_t*)> owner(archive, [](zip_t* z) { zip_discard(z); });
  zip_stat_t st;
  if (zip_stat(archive, "zol-ble.bin", 0, &st) != 0) throw std::runtime_error("no zol-ble.bin in the package");
  std::vector<std::uint8_t> bytes(st.size);
  const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive, "zol-ble.bin", 0), zip_fclose);
  if (!file || zip_fread(file.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
    throw std::runtime_error("cannot read zol-ble.bin");
  return bytes;
}

// The tool's lines and the updater's own, from the chosen entry on, in the order of a good run.
void ExpectToolRanToItsEnd(const Texts& texts) {
  const auto update = IndexOf(texts, "Update " + cEntryText);
  const auto start = IndexOf(texts, "Start programming.");
  const auto programmed = IndexOf(texts, "Device programmed.");
  const auto complete = IndexOf(texts, "complete");
  ASSERT_GE(update, 0);
  EXPECT_LT(update, start);
  EXPECT_LT(start, programmed);
  EXPECT_LT(programmed, complete);
  EXPECT_EQ(CountStarting(texts, "Error: "), 0u);
}

// ---- a full update with the real timings ----

TEST(BleE2e, Entry3WithRealTimingsAndPacedLine) {
  Workspace ws;
  SimProcess sim({"--unit", "ble", "--pace"});
  ASSERT_FALSE(sim.Port().empty()) << sim.LogText();
  auto cli = StartCli(ws, sim.Port(), false); // the real 2 s start wait and 8 s settling time
  ASSERT_EQ(cli.Wait(600s), 0) << cli.Dump() << sim.LogText();
  sim.Stop();
  const Texts texts = TextsOf(cli.Lines());

  const Texts identification = {"Start at serial port \"" + sim.Port() + "\"",
                                "Class 26135 [ZOL610WxD]",
                                "Version 2.0",
                                "Update class 26156 [BLE2 ZOL610WD]",
                                "Platform 18 [NINA]",
                                "Print 35 [NINA B3 UART]",
                                cUnitClass,
                                "Version 2.4",
                                "Print 35 [NINA B3 UART]",
                                "Platform 18 [NINA]"};
  ASSERT_GE(texts.size(), identification.size());
  EXPECT_EQ(Texts(texts.begin(), texts.begin() + static_cast<long>(identification.size())), identification);
  EXPECT_GE(IndexOf(texts, "Check " + cEntryText), 0);
  ExpectToolRanToItsEnd(texts);

  // Progress from the tool's position lines: rising, ending at 99, never 100.
  const auto progress = ProgressValues(texts);
  ASSERT_GE(progress.size(), 5u) << cli.Dump();
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()) &&
              std::adjacent_find(progress.begin(), progress.end()) == progress.end());
  EXPECT_EQ(progress.back(), 99);
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0);
  // The position lines themselves never reach the report.
  static const std::regex position(R"(\s*\d+\s*/\s*\d+\s*)");
  EXPECT_EQ(
      std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return std::regex_match(t, position); }), 0);

  // Read back after the settling time: the new version, then the success text, last.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(Texts(texts.end() - 3, texts.end()), (Texts{cUnitClass, "Version 2.5", cSuccess}));
  EXPECT_LT(IndexOf(texts, "complete"), static_cast<std::ptrdiff_t>(texts.size()) - 3);

  const auto report = sim.Report();
  ASSERT_TRUE(report.is_object()) << "no simulator report";
  EXPECT_EQ(report.value("programmed", false), true);
  const auto app = CarriedApplication();
  EXPECT_EQ(report.value("image_bytes", 0u), app.size());
  EXPECT_EQ(report.value("image_sha256", std::string()), Sha256Hex(app));
  EXPECT_EQ(report.value("transparent_entries", 0), 1);
  EXPECT_TRUE(ws.TempEntries().empty());
}

// ---- fast waits, unpaced line ----

TEST(BleE2e, ToolFailureIsReportedAndTheReadBackFails) {
  Workspace ws;
  SimProcess sim({"--unit", "ble", "--no-pace", "--ble-ext-error-init", "5"});
  ASSERT_FALSE(sim.Port().empty()) << sim.LogText();
  auto cli = StartCli(ws, sim.Port(), true);
  ASSERT_EQ(cli.Wait(300s), 45) << cli.Dump();
  sim.Stop();
  const Texts texts = TextsOf(cli.Lines());
  const auto start = IndexOf(texts, "Start programming.");
  const auto complete = IndexOf(texts, "complete");
  ASSERT_GE(start, 0) << cli.Dump();
  ASSERT_GT(complete, start);
  // The tool's failure lines sit between its start and "complete"; it never claims success.
  const auto error =
      std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("Error: "); });
  ASSERT_NE(error, texts.end()) << cli.Dump();
  EXPECT_GT(error - texts.begin(), start);
  EXPECT_LT(error - texts.begin(), complete);
  EXPECT_EQ(IndexOf(texts, "Device programmed."), -1);
  // The read-back still finds the old version.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(Texts(texts.end() - 3, texts.end()), (Texts{cUnitClass, "Version 2.4", "Update was not successfull!"}));
  EXPECT_EQ(sim.Report().value("programmed", true), false);
  EXPECT_TRUE(ws.TempEntries().empty());
}

// The tool gets each path as one argument and opens the device the updater opened: temporary
// folders with blanks or letters beyond ASCII, and the port given by its short name below /dev.
TEST(BleE2e, TemporaryFolderAndPortNameVariantsWorkAndLeaveNothing) {
  const struct {
    const char* temp;
    bool shortPortName;
  } cases[] = {{"temp folder with blanks", false}, {"J\u00fcrgen \u00d8 temp", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.temp);
    Workspace ws(c.temp);
    SimProcess sim({"--unit", "ble", "--no-pace"});
    ASSERT_FALSE(sim.Port().empty()) << sim.LogText();
    ASSERT_TRUE(sim.Port().starts_with("/dev/"));
    const std::string port = c.shortPortName ? sim.Port().substr(5) : sim.Port(); // "pts/3"
    auto cli = StartCli(ws, port, true);
    ASSERT_EQ(cli.Wait(300s), 0) << cli.Dump();
    sim.Stop();
    const Texts texts = TextsOf(cli.Lines());
    ExpectToolRanToItsEnd(texts);
    EXPECT_EQ(texts.back(), cSuccess);
    EXPECT_EQ(sim.Report().value("programmed", false), true);
    // Neither the updater's run folder nor the tool's unpack folder stays behind.
    EXPECT_EQ(ws.TempEntries(), std::vector<std::string>{});
  }
}

// An updater killed outright during the transfer takes its DFU tool with it; the run folder it
// leaves is removed by the next BLE update.
TEST(BleE2e, KilledUpdaterTakesTheToolAlongAndTheNextRunTidiesUp) {
  Workspace ws;
  {
    SimProcess sim({"--unit", "ble", "--pace"});
    ASSERT_FALSE(sim.Port().empty()) << sim.LogText();
    auto cli = StartCli(ws, sim.Port(), true);
    ASSERT_TRUE(cli.WaitForLineContaining("Progress 5%", 300s)) << cli.Dump();
    const auto tools = ToolProcesses(ws.Temp());
    ASSERT_EQ(tools.size(), 1u);
    cli.Signal(SIGKILL);
    ASSERT_EQ(cli.Wait(30s), 128 + SIGKILL);
    bool gone = false;
    for (int i = 0; i < 3000 && !gone; ++i) {
      gone = ToolProcesses(ws.Temp()).empty();
      if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the DFU tool outlived the updater";
    const auto left = ws.TempEntries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with("zolke_" + std::to_string(cli.Pid()) + "_")) << left[0];
  }
  SimProcess sim({"--unit", "ble", "--no-pace"});
  ASSERT_FALSE(sim.Port().empty()) << sim.LogText();
  auto cli = StartCli(ws, sim.Port(), true);
  ASSERT_EQ(cli.Wait(300s), 0) << cli.Dump();
  EXPECT_EQ(ws.TempEntries(), std::vector<std::string>{});
}

// A temporary folder that cannot take the run: the run ends as a fatal failure, and the report
// gets one line with the system's reason and the path. A folder that does not allow running
// programs is passed over for the cache folder, unless that one is no better. Each case runs in a
// mount namespace of its own with a small tmpfs as the temporary folder.
TEST(BleE2e, UnusableTemporaryFolderIsReportedWithTheReason) {
  const std::string unshare = "/usr/bin/unshare";
  if (!fs::exists(unshare) || ChildProcess({unshare, "-rm", "/bin/true"}).Wait(30s) != 0)
    GTEST_SKIP() << "no user and mount namespaces here";
  const struct {
    const char* what;
    const char* mountOptions;
    bool cacheInside; // the cache folder lies on the same mount
    int exit;
    std::string reason; // the report line ends with it ("" for success)
    int handOvers;      // transparent-mode switches the logger saw
  } cases[] = {
      {"full", "size=64k", false, 1, ": No space left on device", 0},
      {"read-only", "ro", false, 1, ": Read-only file system", 0},
      {"noexec", "noexec", false, 0, "", 1},
      {"noexec, cache too", "noexec", true, 1, ": Permission denied", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    const fs::path cache = c.cacheInside ? ws.Temp() / "cache" : ws.Temp().parent_path() / "cache";
    SimProcess sim({"--unit", "ble", "--no-pace"});
    ASSERT_FALSE(sim.Port().empty()) << sim.LogText();
    auto cli =
        StartCli(ws, sim.Port(), true,
                 {unshare, "-rm", "/bin/sh", "-c", "mount -t tmpfs -o \"$1\" tmpfs \"$2\" && shift 2 && exec \"$@\"",
                  "sh", c.mountOptions, ws.Temp().string()},
                 {"XDG_CACHE_HOME=" + cache.string()});
    ASSERT_EQ(cli.Wait(300s), c.exit) << cli.Dump();
    sim.Stop();
    const Texts texts = TextsOf(cli.Lines());
    EXPECT_EQ(sim.Report().value("transparent_entries", -1), c.handOvers);
    if (c.reason.empty()) {
      EXPECT_EQ(texts.back(), cSuccess);
      EXPECT_TRUE(fs::is_empty(cache)) << "the run folder in the cache folder stayed";
      continue;
    }
    EXPECT_EQ(texts.back(), "Fatal Exception has occurred!");
    const auto lines = std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.find(ws.Temp().string()) != std::string::npos && t.ends_with(c.reason);
    });
    EXPECT_EQ(lines, 1) << cli.Dump();
  }
}

// Cancel while the tool runs: the tool is not interrupted (it sits in a process group of its own,
// and the worker does not look at the cancel request while it waits for the tool); the run stops
// at the first settling wait after it. The line is paced here so that the transfer is surely still
// running when the signal arrives.
TEST(BleE2e, CtrlCWhileTheToolRunsLetsItFinishThenCancels) {
  Workspace ws;
  SimProcess sim({"--unit", "ble", "--pace"});
  ASSERT_FALSE(sim.Port().empty()) << sim.LogText();
  auto cli = StartCli(ws, sim.Port(), true);
  ASSERT_TRUE(cli.WaitForLineContaining("Progress 5%", 300s)) << cli.Dump();
  const std::size_t linesAtSignal = cli.Lines().size();
  cli.Signal(SIGINT);
  ASSERT_EQ(cli.Wait(300s), 20) << cli.Dump();
  sim.Stop();
  const Texts texts = TextsOf(cli.Lines());
  ExpectToolRanToItsEnd(texts);
  // The tool went on after the signal: its later progress and its end were still reported.
  EXPECT_GT(IndexOf(texts, "Device programmed."), static_cast<std::ptrdiff_t>(linesAtSignal));
  EXPECT_EQ(ProgressValues(texts).back(), 99);
  EXPECT_EQ(texts.back(), "Process cancelled!");
  EXPECT_EQ(texts[texts.size() - 2], "complete"); // no read-back after the cancel
  EXPECT_EQ(sim.Report().value("programmed", false), true);
  EXPECT_TRUE(ws.TempEntries().empty());
}

} // namespace
} // namespace zol::test
