// The real tool against the real simulator's BLE bootloader on a pseudo-terminal, with the package
// that the updater carries.
#include "dfu_tool/ChildProcess.h"
#include "dfu_tool/Cli.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zoldfu {
namespace {

using test::CrlfLines;
using zol::test::SimProcess;
namespace fs = std::filesystem;

const std::string cTool = ZOL_BLE_DFU_PATH;
const std::string cSim = ZOL_DFU_SIM_PATH;
const std::string cPackage = ZOL_BLE_PACKAGE_PATH;
constexpr std::uint64_t cImageSize = 72092;

std::unique_ptr<SimProcess> StartSim(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--mode", "bootloader", "--unit", "ble"};
  args.insert(args.end(), extra.begin(), extra.end());
  return std::make_unique<SimProcess>(args, std::chrono::seconds(20), cSim);
}

test::ProcessResult RunTool(const SimProcess& sim, std::vector<std::string> extra = {"-cd", "0"},
                            bool terminal = false) {
  std::vector<std::string> args = {cTool, "--zol", "-p", sim.Port(), "-pkg", cPackage};
  args.insert(args.end(), extra.begin(), extra.end());
  return test::RunProcess(args, std::chrono::seconds(180), terminal);
}

// "Start programming.", then 0/total and the positions after each object from `first`, in steps
// of 4096, and the last position `last`, then "Device programmed.".
std::vector<std::string> ExpectedLines(std::uint64_t first, std::uint64_t last) {
  std::vector<std::string> lines = {"Start programming.", "0/72092"};
  for (std::uint64_t p = first; p < last; p += 4096) {
    lines.push_back(std::to_string(p) + "/72092");
  }
  lines.push_back(std::to_string(last) + "/72092");
  lines.push_back("Device programmed.");
  return lines;
}

// Host requests in the frame trace that begin with the given hex bytes ("01 02" = create data).
std::size_t CountRequests(const SimProcess& sim, const std::string& prefix) {
  const auto lines = sim.TraceLines();
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind("H> " + prefix, 0) == 0; }));
}

class DfuSimulatorEndToEndTest : public ::testing::Test {};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of the tool's log (standard error) without their time stamps.
std::vector<std::string> LogMessages(const std::string& err) {
  std::vector<std::string> messages;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    messages.push_back(line.size() > 24 ? line.substr(24) : line); // "2019-08-19 15:36:40,123 "
  }
  return messages;
}

// A run whose trace the tool could not (fully) write: programmed as without a trace, with one note
// in its log that names the file, says why and that its part of the trace is incomplete.
void ExpectRunAsWithoutTrace(const SimProcess& sim, const test::ProcessResult& r, const std::string& trace,
                             const std::string& why) {
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(CrlfLines(r.out), ExpectedLines(4096, cImageSize));
  EXPECT_TRUE(sim.Report().value("programmed", false)) << sim.Report().dump();
  const auto messages = LogMessages(r.err);
  ASSERT_EQ(messages.size(), 1U) << r.err;
  EXPECT_NE(messages[0].find(trace), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find(why), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("the tool's part of the line trace is incomplete, the run goes on without it"),
            std::string::npos)
      << messages[0];
}

TEST_F(DfuSimulatorEndToEndTest, ATraceThatCannotBeOpenedOrWrittenLeavesTheRunAsItIs) {
  const struct {
    std::string trace;
    std::string why;
  } cases[] = {
      {"/nonexistent-folder-of-traces/run.trace", "could not be opened: No such file or directory"},
      {"/dev/full", "failed: No space left on device"}, // opens for appending, refuses every write
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    auto sim = StartSim({"--no-pace"});
    ExpectRunAsWithoutTrace(*sim, RunTool(*sim, {"-cd", "0", "--trace", c.trace}), c.trace, c.why);
  }
}

// A file system of 64 KiB of its own (a tmpfs) at a folder of its own. Mounting needs root; the
// test is skipped otherwise.
class SmallFileSystem {
public:
  SmallFileSystem() : dir_(fs::temp_directory_path() / ("dfu_full_disk_test_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (mounted_) {
      ::umount2(dir_.c_str(), MNT_DETACH);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& WhyNot() const { return why_; }
  const fs::path& Dir() const { return dir_; }

  // Takes every free page, straight on a descriptor until the file system refuses.
  void FillUp() const {
    const int fd = ::open((dir_ / "fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string page(4096, 'f');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    ::close(fd);
  }

private:
  fs::path dir_;
  bool mounted_ = false;
  std::string why_;
};

TEST_F(DfuSimulatorEndToEndTest, ATraceOnAFullDiskStopsWhereTheDiskIsFullAndTheRunGoesOn) {
  const SmallFileSystem disk;
  if (!disk.Mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs for the full disk (" << disk.WhyNot() << "); needs root";
  }
  // The updater's part of the trace before the hand-over; then the disk fills up, but for the rest of
  // the trace's last page: the tool's part begins and is cut off within its first few kilobytes.
  const std::string trace = (disk.Dir() / "run.trace").string();
  const std::string updaterPart = "# zol-ke-update line trace 1 (umockdev script format)\n# hand-over zol-ble-dfu\n";
  std::ofstream(trace, std::ios::binary) << updaterPart;
  disk.FillUp();

  auto sim = StartSim({"--no-pace"});
  ExpectRunAsWithoutTrace(*sim, RunTool(*sim, {"-cd", "0", "--trace", trace}), trace,
                          "failed: No space left on device");
  const std::string written = ReadFile(trace);
  EXPECT_EQ(written.rfind(updaterPart + "# zol-ble-dfu " + VERSION + "\n# open " + sim->Port() + "\n", 0), 0U);
  EXPECT_EQ(written.size(), 4096U); // the page was filled, nothing more
}

TEST_F(DfuSimulatorEndToEndTest, CarriedPackageAtLineSpeedWithDefaultDelay) {
  auto sim = StartSim({});
  // No -cd: three seconds pass before the port is opened.
  const auto r = RunTool(*sim, {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(CrlfLines(r.out), ExpectedLines(4096, cImageSize));
  EXPECT_EQ(r.err, "");
  EXPECT_GE(r.elapsed, std::chrono::seconds(3));
  const auto report = sim->Report();
  EXPECT_EQ(report.value("programmed", false), true) << report.dump();
  EXPECT_EQ(report.value("image_bytes", 0U), cImageSize);
  EXPECT_EQ(CountRequests(*sim, "09 "), 1U); // one opening, one ping
  EXPECT_EQ(CountRequests(*sim, "01 02 "), 18U);
}

TEST_F(DfuSimulatorEndToEndTest, ResumesAfterTheMatchingPartOfTheImage) {
  auto sim = StartSim({"--ble-preload-data", "8192"});
  const auto r = RunTool(*sim);
  EXPECT_EQ(r.status, 0) << r.out;
  // One progress call for the whole kept part, then the third object onwards.
  EXPECT_EQ(CrlfLines(r.out), ExpectedLines(8192, cImageSize));
  EXPECT_EQ(CountRequests(*sim, "01 02 "), 16U);
  EXPECT_TRUE(sim->Report().value("programmed", false));
}

TEST_F(DfuSimulatorEndToEndTest, DamagedPartIsSentAgainFromTheLastGoodObject) {
  // The target holds bytes whose CRC-32 does not match the image. The unexecuted part of the
  // current object is dropped and earns no progress; sending restarts with that object.
  const struct {
    std::string held;
    std::uint64_t kept;  // what the target keeps of its first objects
    std::size_t creates; // data objects created
  } cases[] = {{"1000", 0, 18}, {"5000", 4096, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    auto sim = StartSim({"--ble-preload-data-bad", c.held});
    const auto r = RunTool(*sim);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines = {"Start programming.", "0/72092"};
    for (std::uint64_t p = 4096; p < cImageSize - c.kept; p += 4096) {
      lines.push_back(std::to_string(p) + "/72092");
    }
    lines.push_back(std::to_string(cImageSize - c.kept) + "/72092");
    lines.push_back("Device programmed.");
    EXPECT_EQ(CrlfLines(r.out), lines);
    EXPECT_EQ(CountRequests(*sim, "01 02 "), c.creates);
    EXPECT_TRUE(sim->Report().value("programmed", false));
  }
}

TEST_F(DfuSimulatorEndToEndTest, CompleteInitPacketIsOnlyExecuted) {
  auto sim = StartSim({"--ble-preload-init"});
  const auto r = RunTool(*sim);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(CrlfLines(r.out), ExpectedLines(4096, cImageSize));
  EXPECT_EQ(CountRequests(*sim, "01 01 "), 0U); // no command object created
  const auto trace = sim->TraceLines();
  // Between selecting the command object and the first data select, only an execute is sent.
  const auto select = std::find(trace.begin(), trace.end(), "H> 06 01");
  const auto dataSelect = std::find(trace.begin(), trace.end(), "H> 06 02");
  ASSERT_NE(select, trace.end());
  ASSERT_NE(dataSelect, trace.end());
  std::vector<std::string> requests;
  std::copy_if(select + 1, dataSelect, std::back_inserter(requests), [](const std::string& l) { return l[0] == 'H'; });
  EXPECT_EQ(requests, (std::vector<std::string>{"H> 04"}));
}

TEST_F(DfuSimulatorEndToEndTest, OddButAcceptableAnswersDoNotStopTheRun) {
  // The first response, to the ping, comes with a broken escape: that frame is dropped and the proper
  // one sent after it is read in its place. It answers "NotSupported", which counts as answered.
  auto sim = StartSim({"--ble-bad-escape", "--ble-ping-result2"});
  const auto r = RunTool(*sim);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(CrlfLines(r.out), ExpectedLines(4096, cImageSize));
  EXPECT_EQ(CountRequests(*sim, "09 "), 1U);
}

TEST_F(DfuSimulatorEndToEndTest, FailuresEndWithOneErrorLine) {
  const std::string tooLow =
      "Error: Extended Error 0x05: The firmware version is too low. For an application, the version must be "
      "greater than or equal to the current application. For a bootloader, it must be greater than the current "
      "version. This requirement prevents downgrade attacks.";
  const struct {
    std::vector<std::string> simArgs;
    std::vector<std::string> lines;
  } cases[] = {
      {{"--silent"}, {"Start programming.", "0/72092", "Error: No ping response after opening COM port"}},
      {{"--ble-wrong-ping-id"}, {"Start programming.", "0/72092", "Error: No ping response after opening COM port"}},
      {{"--ble-ext-error-init", "5"}, {"Start programming.", "0/72092", tooLow}},
      {{"--ble-ext-error-data", "0x0C"},
       {"Start programming.", "0/72092",
        "Error: Extended Error 0x0C: The hash of the received firmware image does not match the hash in the init "
        "packet."}},
      {{"--ble-no-checksum"},
       {"Start programming.", "0/72092",
        "Error: Did not receive checksum response from DFU target. If MSD is enabled on the target device, try to "
        "disable it ref. https://example.org/notes/debug-probe-mass-storage-off"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.simArgs.back());
    auto sim = StartSim(c.simArgs);
    const auto r = RunTool(*sim);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(CrlfLines(r.out), c.lines);
    EXPECT_EQ(r.err, "");
    if (c.simArgs.front() == "--silent") {
      // One ping with its 1 s read time-out, then the 1 s pause.
      EXPECT_GE(r.elapsed, std::chrono::milliseconds(1900));
      EXPECT_EQ(CountRequests(*sim, "09 "), 1U);
    }
  }
}

TEST_F(DfuSimulatorEndToEndTest, TerminalGetsABarInsteadOfPositionLines) {
  auto sim = StartSim({});
  const auto r = RunTool(*sim, {"-cd", "0"}, /*terminal=*/true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Start programming.\r\n", 0), 0U);
  EXPECT_EQ(r.out.find("4096/72092"), std::string::npos);
  EXPECT_NE(r.out.find("\r[####"), std::string::npos);
  EXPECT_NE(r.out.find("[" + std::string(36, '#') + "]  100%"), std::string::npos);
  const std::string last = "\r\nDevice programmed.\r\n";
  ASSERT_GE(r.out.size(), last.size());
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
}

TEST_F(DfuSimulatorEndToEndTest, FrameRecordsAtTheFinestLevel) {
  auto sim = StartSim({});
  const auto r = RunTool(*sim, {"-cd", "0", "-vvvv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(CrlfLines(r.out), (std::vector<std::string>{"Start programming.", "Device programmed."}));
  for (const char* record :
       {" SLIP: --> [9, 1]\n", " SLIP: <-- [96, 9, 1, 1]\n", " Serial: Set Packet Receipt Notification 0\n",
        " Serial: Selecting Object: type:1\n", " Serial: Object selected:  max_size:512 offset:0 crc:0\n",
        " Serial: Streaming Data: len:143 offset:0 crc:0x00000000\n", " Sending init packet...\n",
        " Sending firmware file...\n", " Image sent in "}) {
    EXPECT_NE(r.err.find(record), std::string::npos) << record;
  }
}

} // namespace
} // namespace zoldfu
