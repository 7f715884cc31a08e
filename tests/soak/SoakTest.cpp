// Fault soak: many consecutive whole updates, WLAN and BLE, each against a fresh simulator with one
// fault drawn at random. After every run: exactly one final notification, the port closed before it
// and openable again, no descriptor, thread, child process or temporary folder left behind, and the
// outcome consistent with what the simulated unit received (a success only with the complete image,
// whose SHA-256 must equal that of the catalogue's image).
//
// ZOL_SOAK_RUNS: number of runs (default 60). ZOL_SOAK_SECONDS: no new run starts after this many
// seconds (default 150). ZOL_SOAK_SEED: the PRNG seed (default: drawn; it is printed, and every
// failure message repeats it together with the run's fault, so a failing sequence can be replayed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/CommThread.h"
#include "comm/Notifications.h"
#include "comm/SerialPort.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"
#include "soak/ExpectedImages.h"
#include "soak/ProcessCensus.h"
#include "support/FastClock.h"
#include "support/RecordingTarget.h"
#include "support/SharedOptionsReset.h"
#include "support/SimProcess.h"

namespace zol::test {
namespace {
namespace fs = std::filesystem;

constexpr std::int32_t cCmd = 0;

enum class Path { Wlan, Ble };

// One fault the simulator can put on the line, with the final notification it must lead to where
// that is certain (nullopt: only the general rules apply).
struct Fault {
  std::string name;
  std::vector<std::string> args;
  std::optional<Notification> expected;
  bool keepsVersion = false;
};

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 0);
}

// Draws one fault for the path. Faults that end in the 10 s receive time-out or the DFU tool's own
// time-outs cost real seconds and are drawn less often.
Fault DrawFault(Path path, std::mt19937_64& rng) {
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
  };
  const auto error = [](std::int32_t code) { return Notification{cNT_ERROR, code}; };
  const Notification done{cNT_DONE, cCmd};
  const Notification repeat{cNT_REPEAT, cCmd};

  std::vector<std::pair<int, Fault>> table; // weight, fault
  table.push_back({6, {"none", {}, done}});
  const auto crc = pick(1, 7);
  table.push_back(
      {2, {"corrupt-crc " + std::to_string(crc), {"--corrupt-crc", std::to_string(crc)}, crc < 5 ? done : repeat}});
  table.push_back({1, {"silent", {"--silent"}, repeat}});
  table.push_back({1, {"exception-flag", {"--exception-flag"}, error(cEX_LOGGER_NOT_READY)}});
  table.push_back({1, {"keep-version", {"--keep-version"}, error(cEX_NOT_SUCCESSFUL), true}});
  if (path == Path::Wlan) {
    const auto delay = pick(0, 3000);
    table.push_back({2, {"por-delay-ms " + std::to_string(delay), {"--por-delay-ms", std::to_string(delay)}, done}});
    table.push_back({1, {"por-bad-crc", {"--por-bad-crc"}, error(cEX_KE_CRC)}});
    table.push_back({1, {"por-not-por", {"--por-not-por"}, error(cEX_KE_POR)}});
    table.push_back({1, {"por-flags0", {"--por-flags0"}, error(cEX_KE_POR)}});
    const auto block = pick(1, 477);
    const auto status = pick(0, 3) == 0 ? 11 : pick(0, 255);
    std::optional<Notification> outcome = status == 10   ? std::optional<Notification>(done)
                                          : status == 11 ? error(cEX_KE_STATE11)
                                                         : error(cEX_KE_STATE);
    const std::string blockStatus = std::to_string(block) + ":" + std::to_string(status);
    table.push_back({3, {"status-on-block " + blockStatus, {"--status-on-block", blockStatus}, outcome}});
    // The line dies somewhere between the power-on acknowledgement and the end command.
    const auto drop = pick(0, 480000);
    table.push_back(
        {1, {"drop-after " + std::to_string(drop), {"--drop-after", std::to_string(drop)}, error(cEX_KE_TIMEOUT)}});
  } else {
    table.push_back({1, {"ble-wrong-ping-id", {"--ble-wrong-ping-id"}, std::nullopt}});
    table.push_back({1, {"ble-ping-result2", {"--ble-ping-result2"}, std::nullopt}});
    table.push_back({1, {"ble-no-checksum", {"--ble-no-checksum"}, std::nullopt}});
    table.push_back({1, {"ble-bad-escape", {"--ble-bad-escape"}, std::nullopt}});
    const auto code = std::to_string(pick(0, 12));
    table.push_back({1, {"ble-ext-error-init " + code, {"--ble-ext-error-init", code}, std::nullopt}});
    table.push_back({1, {"ble-ext-error-data " + code, {"--ble-ext-error-data", code}, std::nullopt}});
    table.push_back({1, {"ble-preload-init", {"--ble-preload-init"}, done}});
    const auto held = std::to_string(pick(1, 72092));
    table.push_back({1, {"ble-preload-data " + held, {"--ble-preload-data", held}, done}});
    table.push_back({1, {"ble-preload-data-bad " + held, {"--ble-preload-data-bad", held}, std::nullopt}});
    const auto drop = pick(0, 80000);
    table.push_back({1, {"drop-after " + std::to_string(drop), {"--drop-after", std::to_string(drop)}, std::nullopt}});
  }
  int total = 0;
  for (const auto& [w, f] : table) total += w;
  int at = static_cast<int>(pick(0, static_cast<std::uint64_t>(total - 1)));
  for (auto& [w, f] : table) {
    if (at < w) return f;
    at -= w;
  }
  return table.front().second;
}

class Soak : public ::testing::Test {
protected:
  void SetUp() override {
    // A private temporary folder, so that leftovers of the updater and the DFU tool can be seen.
    std::string tmpl = (fs::temp_directory_path() / "zol-soak-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    tmp_ = tmpl;
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }

  fs::path tmp_;
  std::optional<std::string> oldTmp_;
};

std::string Describe(const std::vector<Notification>& all) {
  std::ostringstream os;
  for (const auto& n : all) os << n << ' ';
  return os.str();
}

TEST_F(Soak, UpdatesUnderRandomFaultsLeaveNothingBehind) {
  const std::uint64_t runs = EnvNumber("ZOL_SOAK_RUNS", 60);
  const auto budget = std::chrono::seconds(EnvNumber("ZOL_SOAK_SECONDS", 150));
  const std::uint64_t seed = EnvNumber("ZOL_SOAK_SEED", std::random_device{}());
  std::mt19937_64 rng(seed);
  std::printf("soak: seed %llu, up to %llu runs within %lld s\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(runs), static_cast<long long>(budget.count()));

  // One thread started and joined before the first count: a sanitizer runtime starts a helper
  // thread of its own with the first thread, which is no leak of the runs.
  std::thread([] {}).join();

  const std::string wlanSha = ExpectedImageSha256(1);
  const std::string bleSha = ExpectedImageSha256(3);
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t done = 0;
  for (std::uint64_t run = 0; run < runs && std::chrono::steady_clock::now() - start < budget; ++run) {
    const Path path = std::uniform_int_distribution<int>(0, 1)(rng) == 0 ? Path::Wlan : Path::Ble;
    const Fault fault = DrawFault(path, rng);
    const std::string where = "seed " + std::to_string(seed) + ", run " + std::to_string(run) + ", " +
                              (path == Path::Wlan ? "wlan" : "ble") + ", fault " + fault.name;
    SCOPED_TRACE(where);
    const auto runStart = std::chrono::steady_clock::now();

    ResetSharedOptions();

    std::vector<std::string> args{"--unit", path == Path::Wlan ? "wlan" : "ble", "--no-pace"};
    args.insert(args.end(), fault.args.begin(), fault.args.end());
    SimProcess sim(args);

    const std::size_t fds = OpenDescriptorCount();
    const std::size_t threads = ThreadCount();
    FastClock clock;
    RecordingTarget target;
    // The texts are taken as the window takes them, one per notification.
    target.SetOnPost([](const Notification& n) {
      if (n.code == cNT_TEXT) {
        if (n.value == cTEXT_REPORT) gsReportText.TakeOldest();
        else gsUnitInfoText.TakeOldest();
      }
    });
    // At the moment of the final notification the worker must have let go of the port.
    const std::string port = sim.Port();
    target.SetFinalProbe([port] { return OpenSerialPort(port, cLoggerBaud).Ok(); });
    WorkerEnv env;
    env.clock = &clock;
    env.openPort = OpenSerialPort;
    TCommThread::Create(&MakeKECommThread, target, cCmd, port, env);
    const auto all = target.WaitFinal(std::chrono::seconds(150));
    TCommThread::WaitForAllWorkers();

    ASSERT_EQ(target.FinalCount(), 1u) << Describe(all) << "\n" << sim.LogText();
    const Notification final = target.Snapshot().back();
    EXPECT_TRUE(IsFinal(final.code)) << Describe(all);
    EXPECT_EQ(target.FinalProbeResult(), std::optional<bool>(true)) << "port still held at the final notification";
    {
      const auto again = OpenSerialPort(port, cLoggerBaud);
      EXPECT_TRUE(again.Ok()) << "port cannot be opened again: " << again.Reason();
    }
    EXPECT_EQ(OpenDescriptorCount(), fds);
    EXPECT_EQ(ThreadCountSettled(threads, std::chrono::seconds(2)), threads);
    EXPECT_EQ(ChildProcesses({sim.Pid()}), std::vector<pid_t>{});
    EXPECT_EQ(EntriesWithPrefix(tmp_, {"zolke_", "ble_dfu_"}), std::vector<std::string>{});

    const auto report = sim.Report();
    const bool programmed = report.value("programmed", false);
    if (fault.expected) {
      EXPECT_EQ(final, *fault.expected) << Describe(all) << "\n" << report.dump();
    }
    // Success only with the image in place; a unit with its image in place fails only on its version.
    EXPECT_EQ(final.code == cNT_DONE, programmed && !fault.keepsVersion) << Describe(all) << "\n" << report.dump();
    if (programmed) {
      EXPECT_EQ(report.value("image_sha256", std::string()), path == Path::Wlan ? wlanSha : bleSha) << report.dump();
    }
    EXPECT_EQ(sim.Stop(), 0) << sim.LogText();

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - runStart);
    std::printf("soak: run %llu %s %s -> %d/%d (%lld ms)\n", static_cast<unsigned long long>(run),
                path == Path::Wlan ? "wlan" : "ble", fault.name.c_str(), final.code, final.value,
                static_cast<long long>(ms.count()));
    std::fflush(stdout);
    ++done;
    if (HasFatalFailure()) break;
  }
  std::printf("soak: %llu runs, seed %llu\n", static_cast<unsigned long long>(done),
              static_cast<unsigned long long>(seed));
  EXPECT_GT(done, 0u);
}

} // namespace
} // namespace zol::test
