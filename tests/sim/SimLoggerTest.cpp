// The simulated logger's command mode, seen from a host on the real pseudo-terminal.
#include "HostPort.h"

#include "sim/Checksums.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

namespace zolsim::test {
namespace {

using namespace std::chrono_literals;
using zol::test::SimProcess;

constexpr auto cAnswerWait = 2000ms; // generous: the answer itself takes 17 ms of line time

// Appends the CRC of the bytes given, so an expected answer is listed without its last byte. The
// length is not checked: only a list of seven gives an 8-byte frame.
Bytes Frame(std::initializer_list<std::uint8_t> first7) {
  Bytes f(first7);
  f.push_back(Crc8Maxim(f));
  return f;
}

// One request, one 8-byte answer. A logger that stays silent costs the whole wait and gives an
// empty result, which the silent case below relies on.
Bytes Ask(HostPort& port, const Bytes& request) {
  port.Write(request);
  return port.Read(8, cAnswerWait);
}

TEST(SimLogger, AnswersIdentityBlocksAndTransparentModeByteExact) {
  SimProcess sim({"--logger-class", "0x6621", "--logger-version", "0x0108", "--update-class", "26154", "--platform",
                  "20", "--print", "33", "--fw-class", "26155", "--fw-version", "0x0105", "--fw-print", "34",
                  "--fw-platform", "21"});
  HostPort port(sim.Port(), 9600);
  // Identity: class and version high byte first.
  EXPECT_EQ(Ask(port, HexToBytes("81 00 00 00 00 00 00 AA")), Frame({0x01, 0x00, 0x66, 0x21, 0x01, 0x08, 0x00}));
  // Blocks: three 16-bit values, low byte first.
  EXPECT_EQ(Ask(port, HexToBytes("83 30 02 00 00 00 00 BE")), Frame({0x03, 0x2A, 0x66, 20, 0, 33, 0}));
  // Block 0 holds the --fw values: 26155 is 0x662B and comes as 2B 66, version 0x0105 as 05 01.
  EXPECT_EQ(Ask(port, HexToBytes("83 30 00 00 00 00 00 3D")), Frame({0x03, 0x2B, 0x66, 0x05, 0x01, 34, 0}));
  EXPECT_EQ(Ask(port, HexToBytes("83 30 01 00 00 00 00 F0")), Frame({0x03, 21, 0, 0, 0, 0, 0}));
  // The answer's CRC is a literal here, so this check does not lean on Crc8Maxim as Frame does.
  EXPECT_EQ(Ask(port, HexToBytes("82 30 00 00 00 00 00 00")), HexToBytes("02 00 00 00 00 00 00 7A"));
  EXPECT_EQ(sim.Report()["transparent_entries"], 1);
}

TEST(SimLogger, IgnoresNullFramesAndBadCrcButTakesSplitFrames) {
  SimProcess sim({"--unit", "ble"});
  HostPort port(sim.Port(), 9600);
  // The CRC of seven zero bytes is itself 0, so this frame passes the CRC check and has to be
  // ignored for being all zeros.
  port.Write(Bytes(8, 0x00));
  port.Write(HexToBytes("81 00 00 00 00 00 00 AB")); // CRC off by one
  EXPECT_TRUE(port.Read(8, 500ms).empty());
  // A frame that arrives in two pieces is still one frame.
  port.Write(HexToBytes("83 30 02 00"));
  // The pause makes the two halves arrive apart, so the logger has to keep the first four bytes
  // until the rest comes.
  std::this_thread::sleep_for(10ms);
  port.Write(HexToBytes("00 00 00 BE"));
  EXPECT_EQ(port.Read(8, cAnswerWait), Frame({0x03, 0x2C, 0x66, 18, 0, 35, 0})); // BLE unit defaults
  // Block 0 of a BLE unit before its update.
  EXPECT_EQ(Ask(port, HexToBytes("83 30 00 00 00 00 00 3D")), Frame({0x03, 0x2C, 0x66, 0x04, 0x02, 35, 0}));
  const auto report = sim.Report();
  // Only the bad CRC counts as an error; the null frame and the split one leave no entry.
  ASSERT_EQ(report["errors"].size(), 1U);
  EXPECT_NE(report["errors"][0].get<std::string>().find("wrong CRC"), std::string::npos);
  const auto trace = sim.TraceLines();
  // Ignored frames are traced too, and the split frame shows up as one line.
  ASSERT_GE(trace.size(), 3U);
  EXPECT_EQ(trace[0], "H> 00 00 00 00 00 00 00 00");
  EXPECT_EQ(trace[1], "H> 81 00 00 00 00 00 00 AB");
  EXPECT_EQ(trace[2], "H> 83 30 02 00 00 00 00 BE");
}

TEST(SimLogger, Faults) {
  const Bytes identity = HexToBytes("81 00 00 00 00 00 00 AA");
  // The identity of a logger started without options: class 0x6617, version 0x0200.
  const Bytes good = Frame({0x01, 0x00, 0x66, 0x17, 0x02, 0x00, 0x00});
  {
    SCOPED_TRACE("silent");
    SimProcess sim({"--silent"});
    HostPort port(sim.Port(), 9600);
    EXPECT_TRUE(Ask(port, identity).empty());
    EXPECT_TRUE(Ask(port, HexToBytes("82 30 00 00 00 00 00 00")).empty());
    EXPECT_EQ(sim.Report()["transparent_entries"], 0);
  }
  {
    SCOPED_TRACE("corrupt-crc");
    SimProcess sim({"--corrupt-crc", "2"});
    HostPort port(sim.Port(), 9600);
    // The option's count is used up by these two answers; the third, after the loop, must be
    // intact.
    for (int i = 0; i < 2; ++i) {
      const Bytes a = Ask(port, identity);
      ASSERT_EQ(a.size(), 8U);
      EXPECT_TRUE(std::equal(a.begin(), a.begin() + 7, good.begin()));
      EXPECT_NE(a[7], good[7]);
    }
    EXPECT_EQ(Ask(port, identity), good);
  }
  {
    SCOPED_TRACE("exception-flag");
    SimProcess sim({"--exception-flag"});
    HostPort port(sim.Port(), 9600);
    const Bytes a = Ask(port, identity);
    ASSERT_EQ(a.size(), 8U);
    EXPECT_EQ(a[0] & 0x20, 0x20);
    // The CRC covers the byte with the flag, so a host sees a valid frame that reports a refusal,
    // not line noise.
    EXPECT_EQ(a[7], Crc8Maxim(std::span(a).first(7)));
    // A refused command 2 leaves the logger in command mode.
    EXPECT_EQ(Ask(port, HexToBytes("82 30 00 00 00 00 00 00"))[0] & 0x20, 0x20);
    EXPECT_EQ(Ask(port, identity).size(), 8U);
    EXPECT_EQ(sim.Report()["transparent_entries"], 0);
  }
}

TEST(SimLogger, StopsCleanlyOnSigterm) {
  // The process ID keeps test runs at the same time from sharing a link.
  const auto link = std::filesystem::temp_directory_path() / ("zol-sim-link-" + std::to_string(::getpid()));
  SimProcess sim({"--link", link.string()});
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.Port());
  EXPECT_EQ(sim.Stop(), 0);
  // is_symlink looks at the link itself. An exists() would follow it and also be false for a link
  // left dangling.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(sim.Report()["unit"], "wlan");
}

} // namespace
} // namespace zolsim::test
