// Whole runs of the command-line updater against the simulated logger with a WLAN unit on a
// pseudo-terminal: successful updates, every refusal and fault of the WLAN path, cancelling, the
// repeat after a silent logger, and the bytes on the line as the simulator traced them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "e2e/ChildProcess.h"
#include "e2e/SimTrace.h"
#include "support/ReportTexts.h"
#include "support/Sha256Hex.h"
#include "support/SimProcess.h"
#include "support/Workspace.h"
#include "firmware/Catalogue.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;

// Runs the command-line updater as a child process against a simulated logger and judges each run
// by the updater's exit status and report lines, and in most tests also by the frames traced on
// the line and the simulator's own report. A test creates its workspace, starts the simulator,
// makes sure it has a port, starts the updater on that port and waits for it to exit. Where the
// trace or the simulator's report is read, the simulator is stopped first. Successful updates
// share one checking function, and the faults share one test body fed from a table.
const std::vector<std::uint8_t> cBeginFrameEntry1 = {0x78, 0x09, 0x00, 0x0C, 0xB4, 0x41, 0x0C,
                                                     0x00, 0x58, 0x71, 0x07, 0x00, 0x7F, 0x54};
// Its count in the trace tells how far a run got: one when the transfer was closed, zero when it
// broke off before its end.
const std::vector<std::uint8_t> cEndFrame = {0x78, 0x01, 0x00, 0x0D, 0x7A, 0xC2};

// The simulator with its own trace and report (see support/SimProcess.h).
class Sim : public SimProcess {
public:
  explicit Sim(std::vector<std::string> args) : SimProcess(std::move(args)) {}
  // Reads the trace from its path at each call and keeps nothing here, so the result depends on
  // the moment of the call; the tests call it after Stop().
  std::vector<TraceFrame> Trace() const { return ReadTrace(TracePath()); }
  std::string Dump() const { return LogText(); }
};

struct CliEnv {
  // False passes ZOL_TEST_FAST_WAITS as an empty value. The tests choose it where the real waiting
  // times matter: the full run of entry 1 and the cancel during settling.
  bool fastWaits = true;
};

// Extra arguments follow the program and its port. The configuration directory lies in the test's
// workspace, so anything a test sets up there must be in place before this call. The tests declare
// the workspace first, so it is destroyed after the simulator and the child.
ChildProcess StartCli(const Workspace& ws, const std::string& port, std::vector<std::string> args = {},
                      CliEnv env = {}) {
  std::vector<std::string> argv{ZOL_CLI_PATH, "--port", port};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> vars{"XDG_CONFIG_HOME=" + ws.ConfigHome()};
  vars.push_back(env.fastWaits ? "ZOL_TEST_FAST_WAITS=1" : "ZOL_TEST_FAST_WAITS=");
  return ChildProcess(std::move(argv), std::move(vars));
}

// The prefix is nine characters long including its space; ExpectSuccessfulUpdate relies on that
// when it cuts the number out with substr(9).
bool IsProgress(const std::string& text) { return text.starts_with("Progress "); }

// Compares whole lines; prefixes are counted with CountStarting.
std::size_t Count(const Texts& texts, const std::string& text) {
  return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}
// The ten lines a run must open with: the logger's class and version, the unit's class, platform
// and print, then the block of the installed firmware. That second block has print before
// platform, the reverse of the first. fwVersion is the version before the update.
Texts Identification(const std::string& port, const std::string& unitName, int print, const std::string& printName,
                     const std::string& fwVersion) {
  const std::string unit = "Class " + unitName;
  return {"Start at serial port \"" + port + "\"",
          "Class 26135 [ZOL610WxD]",
          "Version 2.0",
          "Update class " + unitName,
          "Platform 18 [NINA]",
          "Print " + std::to_string(print) + " [" + printName + "]",
          unit,
          "Version " + fwVersion,
          "Print " + std::to_string(print) + " [" + printName + "]",
          "Platform 18 [NINA]"};
}

// Unpacks a catalogue entry independently of the updater, as the reference for what the unit
// should have received. An unknown entry or a stream that does not unpack gives an empty vector,
// which the caller has to check for.
std::vector<std::uint8_t> InflatedImage(int index) {
  TBl3FileHeader h;
  std::uint32_t imageSize = 0;
  std::uint32_t packedSize = 0;
  std::span<const std::uint8_t> data;
  if (!GetFirmware(index, h, imageSize, packedSize, data)) return {};
  std::vector<std::uint8_t> out(imageSize);
  // Goes in as the room available and comes back as the bytes written. A stream that holds more
  // than imageSize makes uncompress fail, and a shorter one is cut to its real length by the
  // resize.
  uLongf outLen = imageSize;
  if (uncompress(out.data(), &outLen, data.data(), static_cast<uLong>(data.size())) != Z_OK) return {};
  out.resize(outLen);
  return out;
}

// Checks one successful WLAN update: the report lines, the frames on the line and the unit's state.
void ExpectSuccessfulUpdate(const Sim& sim, const Texts& texts, int index, const Texts& checks,
                            const std::string& entryText, const std::string& unitName, const std::string& newVersion,
                            std::uint32_t packedSize, std::size_t blocks) {
  SCOPED_TRACE("entry " + std::to_string(index));
  // Identification, the checks, the chosen entry.
  const auto update = std::find(texts.begin(), texts.end(), "Update " + entryText);
  // A failed ASSERT leaves only this function and not the calling test. It is needed here because
  // the code below steps to update + 1, which must not happen from the end iterator.
  ASSERT_NE(update, texts.end());
  Texts head(texts.begin(), update);
  ASSERT_GE(head.size(), checks.size());
  // The lines directly before the choice must be the checks in their order; for entry 2 these are
  // the rejected entry 1 and then entry 2 itself. The size check above keeps the subtraction from
  // going before the first line.
  EXPECT_EQ(Texts(head.end() - static_cast<long>(checks.size()), head.end()), checks);
  // Programming: progress lines rising to 99, texts from the unit in between.
  std::vector<int> progress;
  // "Progress 99%" leaves "99%" after the cut, and stoi stops at the percent sign and gives 99.
  for (auto it = update + 1; it != texts.end(); ++it)
    if (IsProgress(*it)) progress.push_back(std::stoi(it->substr(9)));
  ASSERT_FALSE(progress.empty());
  // Sorted and without equal neighbours means strictly rising: 1, 2, 2, 3 is sorted but fails the
  // second half. Gaps between the values are allowed.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()) &&
              std::adjacent_find(progress.begin(), progress.end()) == progress.end());
  EXPECT_EQ(progress.front(), 1);
  EXPECT_EQ(progress.back(), 99);
  // Read back and success, last.
  ASSERT_GE(texts.size(), 3u);
  // The success line names the entry only up to its first comma, for example "Update WLAN
  // ZOL610W2D V1.04 succesfully completed." The version line has no padding, so V1.04 is read back
  // as 1.4.
  EXPECT_EQ(Texts(texts.end() - 3, texts.end()),
            (Texts{"Class " + unitName, "Version " + newVersion,
                   "Update " + entryText.substr(0, entryText.find(',')) + " succesfully completed."}));

  // The line: one begin, the blocks in order without gaps, one end.
  const auto trace = sim.Trace();
  const auto offsets = DataOffsets(trace);
  ASSERT_EQ(offsets.size(), blocks);
  for (std::size_t i = 0; i < offsets.size(); ++i) ASSERT_EQ(offsets[i], i * 1024) << "block " << i;
  // The last block must start inside the packed data and reach its end. For entry 1 it starts at
  // 476 * 1024 = 487424, below 487768, and ends at 488448. back() needs an element, so blocks must
  // be above zero.
  EXPECT_LT(offsets.back(), packedSize);
  EXPECT_GE(offsets.back() + 1024, packedSize);
  EXPECT_EQ(CountHostFrames(trace, cEndFrame), 1u);

  const auto report = sim.Report();
  // value() throws on JSON that is not an object, so this has to stop the checks before the
  // lookups below.
  ASSERT_TRUE(report.is_object()) << "no simulator report";
  // The default is the opposite of the expected value, so a key absent from the report fails the
  // check instead of passing it. The other lookups in these tests follow the same rule.
  EXPECT_EQ(report.value("programmed", false), true);
  EXPECT_EQ(report.value("end_received", false), true);
  EXPECT_EQ(report.value("blocks", 0), static_cast<int>(blocks));
  // The offsets above concern the packed stream, while the simulator reports size and hash of the
  // unpacked image, so the reference has to be inflated first.
  const auto image = InflatedImage(index);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(report.value("image_bytes", 0u), image.size());
  EXPECT_EQ(report.value("image_sha256", std::string()), Sha256Hex(image));
}

// ---- successful updates ----

TEST(WlanE2e, Entry1WithRealTimingsAndPacedLine) {
  Workspace ws;
  Sim sim({"--unit", "wlan", "--pace"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Dump();
  auto cli = StartCli(ws, sim.Port(), {}, CliEnv{false});
  // The limit is generous because this run combines the real waits with a paced line.
  ASSERT_EQ(cli.Wait(600s), 0) << cli.Dump();
  sim.Stop();
  const Texts texts = TextsOf(cli.Lines());
  // 1.3 is what the unit reports before the update; the read back at the end must say 1.4.
  Texts expected = Identification(sim.Port(), "26153 [WLAN ZOL610W2D]", 31, "NINA W1 UART", "1.3");
  ASSERT_GE(texts.size(), expected.size());
  EXPECT_EQ(Texts(texts.begin(), texts.begin() + static_cast<long>(expected.size())), expected);
  ExpectSuccessfulUpdate(sim, texts, 1, {"Check WLAN ZOL610W2D V1.04, NINA W1 UART, BL4.0"},
                         "WLAN ZOL610W2D V1.04, NINA W1 UART, BL4.0", "26153 [WLAN ZOL610W2D]", "1.4", 487768, 477);
  // The begin command of entry 1, byte for byte, exactly once.
  EXPECT_EQ(CountHostFrames(sim.Trace(), cBeginFrameEntry1), 1u);
}

TEST(WlanE2e, Entry2AfterCheckingEntry1) {
  Workspace ws;
  // This class and print make entry 1 unfit and entry 2 fit, so the search has to go past its
  // first candidate.
  Sim sim({"--no-pace", "--update-class", "26154", "--print", "32"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Dump();
  auto cli = StartCli(ws, sim.Port());
  ASSERT_EQ(cli.Wait(300s), 0) << cli.Dump();
  sim.Stop();
  const Texts texts = TextsOf(cli.Lines());
  ExpectSuccessfulUpdate(
      sim, texts, 2, {"Check WLAN ZOL610W2D V1.04, NINA W1 UART, BL4.0", "Check WLAN ZOL82 V0.09, NINA W1 SPI, BL4.0"},
      "WLAN ZOL82 V0.09, NINA W1 SPI, BL4.0", "26154 [WLAN ZOL82]", "0.9", 385878, 377);
}

// ---- runs that fail ----

struct FaultCase {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters,
  // digits or underscores.
  const char* name;
  std::vector<std::string> simArgs;
  int status;       // exit status = error code
  const char* text; // last report line
  // Report lines that must appear, and line prefixes that must not.
  std::vector<std::string> present;
  // A prefix rules out a whole group of lines: "Class" forbids every identity line, "Check" every
  // examined entry.
  std::vector<std::string> absentPrefixes;
  // Checked by counting the begin frame of entry 1, so true only suits a case in which entry 1 is
  // the one chosen.
  bool transferStarted;             // a begin command was sent
  // Left out of a case, it stays null and the check is skipped.
  const char* beforeLast = nullptr; // the line right before the last, where it matters
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class WlanFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WlanFault, EndsWithItsErrorCode) {
  const FaultCase& c = GetParam();
  Workspace ws;
  std::vector<std::string> args{"--no-pace"};
  args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
  Sim sim(args);
  ASSERT_FALSE(sim.Port().empty()) << sim.Dump();
  auto cli = StartCli(ws, sim.Port());
  ASSERT_EQ(cli.Wait(300s), c.status) << cli.Dump();
  sim.Stop();
  const Texts texts = TextsOf(cli.Lines());
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), c.text) << cli.Dump();
  // These lines may stand anywhere and appear more than once; only the last line, and where given
  // the one before it, has a fixed place.
  for (const auto& p : c.present) EXPECT_GE(Count(texts, p), 1u) << p << "\n" << cli.Dump();
  if (c.beforeLast != nullptr) {
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], c.beforeLast);
  }
  for (const auto& p : c.absentPrefixes) EXPECT_EQ(CountStarting(texts, p), 0u) << p << "\n" << cli.Dump();
  // Exactly one start line shows that the error ended the run, unlike a silent logger, where the
  // updater starts again and prints the line a second time.
  EXPECT_EQ(Count(texts, "Start at serial port \"" + sim.Port() + "\""), 1u);
  const auto trace = sim.Trace();
  EXPECT_EQ(CountHostFrames(trace, cBeginFrameEntry1), c.transferStarted ? 1u : 0u);
}

const char* const cNoImage = "There is no update available or the logger has another update ID!";
// Exit statuses 103 and 104 share this text, so only the status tells the two cases apart.
const char* const cFatal = "Fatal Exception has occurred!";

// Three cases reach status 47 by different ways: classes 26152 and 26157 are refused before any
// check line, while print 33 has all three entries checked and none chosen. That case forbids
// "Update WLAN" and not plain "Update", because the "Update class" line is a regular part of the
// identification. The power-on faults must end before a begin command; the block status faults and
// the unchanged version come after one.
INSTANTIATE_TEST_SUITE_P(
    Wlan, WlanFault,
    ::testing::Values(
        FaultCase{"LoggerVersionTooLow",
                  {"--logger-class", "26145", "--logger-version", "0x0107"},
                  40,
                  "Aborted because no update is available for this logger!",
                  {"Class 26145 [ZOL612WD]", "Version 1.7"},
                  {"Update class", "Check"},
                  false,
                  "Version 1.7"},
        FaultCase{"LoggerClassUnknown",
                  {"--logger-class", "26136"},
                  40,
                  "Aborted because no update is available for this logger!",
                  {"Class 26136 [ZOL78]"},
                  {"Update class"},
                  false},
        FaultCase{"UpdateClassBelowRange",
                  {"--update-class", "26152"},
                  47,
                  cNoImage,
                  {"Update class 26152 [ZOL83]", "Platform 18 [NINA]", "Print 31 [NINA W1 UART]"},
                  {"Check"},
                  false,
                  "Print 31 [NINA W1 UART]"},
        FaultCase{"UpdateClassAboveRange", {"--update-class", "26157"}, 47, cNoImage, {}, {"Check"}, false},
        FaultCase{"NoFittingEntry",
                  {"--print", "33"},
                  47,
                  cNoImage,
                  {"Check WLAN ZOL610W2D V1.04, NINA W1 UART, BL4.0", "Check WLAN ZOL82 V0.09, NINA W1 SPI, BL4.0",
                   "Check BLE2 ZOL610WD V2.05, NINA B3 UART, BL5.0"},
                  {"Update WLAN"},
                  false},
        FaultCase{"LoggerNotReady",
                  {"--exception-flag"},
                  41,
                  "Aborted because the logger is not ready!",
                  {},
                  {"Class"},
                  false},
        FaultCase{"PowerOnFrameLate", {"--por-delay-ms", "11500"}, 100, "cEX_KE_TIMEOUT", {}, {"Progress"}, false},
        FaultCase{"PowerOnFrameBadChecksum", {"--por-bad-crc"}, 101, "cEX_KE_CRC", {}, {"Progress"}, false},
        FaultCase{"NotAPowerOnFrame", {"--por-not-por"}, 102, "cEX_KE_POR", {}, {"Progress"}, false},
        FaultCase{"Status11OnThirdBlock", {"--status-on-block", "3:11"}, 103, cFatal, {}, {}, true},
        FaultCase{"OtherStatus", {"--status-on-block", "2:12"}, 104, cFatal, {}, {}, true},
        FaultCase{"VersionUnchanged",
                  {"--keep-version"},
                  45,
                  "Update was not successfull!",
                  {"Progress 99%"},
                  {},
                  true,
                  "Version 1.3"}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

TEST(WlanE2e, Status11OnThirdBlockSendsNoFurtherBlockAndNoEnd) {
  Workspace ws;
  Sim sim({"--no-pace", "--status-on-block", "3:11"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Dump();
  auto cli = StartCli(ws, sim.Port());
  ASSERT_EQ(cli.Wait(120s), 103) << cli.Dump();
  sim.Stop();
  const auto trace = sim.Trace();
  // The simulator's argument counts blocks from 1, so block 3 is the one at 2 * 1024 = 2048. It is
  // still sent, and its answer stops the transfer.
  EXPECT_EQ(DataOffsets(trace), (std::vector<std::uint32_t>{0, 1024, 2048}));
  EXPECT_EQ(CountHostFrames(trace, cEndFrame), 0u);
  EXPECT_EQ(sim.Report().value("programmed", true), false);
}

TEST(WlanE2e, ReadInfoOnlyStopsAfterTheChecks) {
  Workspace ws;
  ws.SetIntern();
  Sim sim({"--no-pace"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Dump();
  auto cli = StartCli(ws, sim.Port(), {"--read-info-only"});
  ASSERT_EQ(cli.Wait(120s), 70) << cli.Dump();
  sim.Stop();
  const Texts texts = TextsOf(cli.Lines());
  ASSERT_GE(texts.size(), 2u);
  // Entry 1 fits this unit, yet its check is followed by the closing text and not by an "Update"
  // line.
  EXPECT_EQ(texts[texts.size() - 2], "Check WLAN ZOL610W2D V1.04, NINA W1 UART, BL4.0");
  EXPECT_EQ(texts.back(), "Only read update info!");
  const auto report = sim.Report();
  // Zero is the expected value here, so the default is -1 to keep an absent key from passing.
  EXPECT_EQ(report.value("transparent_entries", -1), 0);
  EXPECT_EQ(report.value("programmed", true), false);
  EXPECT_TRUE(DataOffsets(sim.Trace()).empty());
}

TEST(WlanE2e, HeaderFileEntryNeverFits) {
  Workspace ws;
  ws.SetIntern();
  const auto header = ws.Path() / "header.txt";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the updater starts.
  std::ofstream(header) << "bootloader=3\nbootloader version=1\nclass=26153\nversionH=2\nversionL=5\nplatform=18\n"
                           "print=31\ndate=2020-01-07\n";
  Sim sim({"--no-pace"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Dump();
  auto cli = StartCli(ws, sim.Port(), {"--header", header.string(), "f:+"});
  ASSERT_EQ(cli.Wait(120s), 47) << cli.Dump();
  const Texts texts = TextsOf(cli.Lines());
  // One check line in all means that the built-in entries are not examined when a header file is
  // given.
  EXPECT_EQ(CountStarting(texts, "Check"), 1u);
  // Shows how the file's fields become the entry's text: versionH 2 and versionL 5 give V2.05,
  // print 31 gives NINA W1 UART, and bootloader 3 with version 1 gives BL3.1.
  EXPECT_EQ(Count(texts, "Check WLAN ZOL610W2D V2.05, NINA W1 UART, BL3.1"), 1u) << cli.Dump();
  EXPECT_EQ(texts.back(), cNoImage);
}

// ---- cancelling ----

TEST(WlanE2e, CtrlCDuringTransferCancels) {
  Workspace ws;
  // Pacing stretches the transfer, so that it is still running when the signal arrives.
  Sim sim({"--pace"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Dump();
  auto cli = StartCli(ws, sim.Port());
  ASSERT_TRUE(cli.WaitForLineContaining("Progress 1%", 300s)) << cli.Dump(); // the transfer's first line
  cli.Signal(SIGINT);
  ASSERT_EQ(cli.Wait(120s), 20) << cli.Dump();
  sim.Stop();
  const Texts texts = TextsOf(cli.Lines());
  EXPECT_EQ(texts.back(), "Process cancelled!");
  EXPECT_EQ(CountStarting(texts, "Progress 99%"), 0u);
  const auto trace = sim.Trace();
  // 477 is the full block count of entry 1, so fewer blocks prove that the transfer was cut short.
  EXPECT_LT(DataOffsets(trace).size(), 477u);
  EXPECT_EQ(CountHostFrames(trace, cEndFrame), 0u);
  EXPECT_EQ(sim.Report().value("programmed", true), false);
}

TEST(WlanE2e, CtrlCDuringSettlingCancels) {
  Workspace ws;
  Sim sim({"--no-pace"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Dump();
  auto cli = StartCli(ws, sim.Port(), {}, CliEnv{false}); // the real 25 s of settling
  ASSERT_TRUE(cli.WaitForLineContaining("Progress 99%", 300s)) << cli.Dump();
  std::this_thread::sleep_for(2s); // the end command has been answered; the settling time runs
  cli.Signal(SIGINT);
  ASSERT_EQ(cli.Wait(60s), 20) << cli.Dump();
  sim.Stop();
  const Texts texts = TextsOf(cli.Lines());
  EXPECT_EQ(texts.back(), "Process cancelled!");
  // No read back after the cancel: the last identity lines are those before the update.
  const auto progress99 = std::find(texts.begin(), texts.end(), "Progress 99%");
  EXPECT_EQ(std::count_if(progress99, texts.end(), [](const std::string& t) { return t.starts_with("Class"); }), 0);
  // Unlike a cancel during the transfer, the end command has already gone out here, and the
  // simulator confirms that it arrived.
  EXPECT_EQ(CountHostFrames(sim.Trace(), cEndFrame), 1u);
  EXPECT_EQ(sim.Report().value("end_received", false), true);
  // This message goes to stderr and is not among the report lines compared above.
  EXPECT_NE(cli.Stderr().find("Cancel requested"), std::string::npos);
}

// ---- a silent logger: repeat without end until cancelled ----

TEST(WlanE2e, SilentLoggerRepeatsAndCtrlCDuringTheWaitStillCancels) {
  Workspace ws;
  Sim sim({"--no-pace", "--silent"});
  ASSERT_FALSE(sim.Port().empty()) << sim.Dump();
  auto cli = StartCli(ws, sim.Port());
  ASSERT_TRUE(cli.WaitForLineContaining("Repeat update because communication error!", 120s)) << cli.Dump();
  cli.Signal(SIGINT); // lands in the 1500 ms wait before the second run
  ASSERT_EQ(cli.Wait(120s), 20) << cli.Dump();
  const Texts texts = TextsOf(cli.Lines());
  const Texts expected = {"Start at serial port \"" + sim.Port() + "\"", "Repeat update because communication error!",
                          "Start at serial port \"" + sim.Port() + "\"", "Process cancelled!"};
  // The whole output is compared. The second start line belongs to the repeated run, which begins
  // before the cancel takes effect, and no further repeat may follow it.
  EXPECT_EQ(texts, expected);
}

} // namespace
} // namespace zol::test
