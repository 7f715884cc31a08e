// The BLE boot loader wired onto the line: directly (boot loader mode) and behind the logger's
// transparent mode, with the logger taking the line back when the host returns at 9600.
#include "HostPort.h"

#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zolsim::test {
namespace {

using namespace std::chrono_literals;
using zol::test::SimProcess;

const Bytes kPing = {0x09, 0x01, 0xC0};           // Ping with id 1, SLIP-terminated
const Bytes kPingAnswer = {0x60, 0x09, 0x01, 0x01, 0xC0};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SimBle, BootloaderModeAnswersOnTheLine) {
  SimProcess sim({"--unit", "ble", "--mode", "bootloader"});
  HostPort port(sim.Port(), 57600);
  port.Write(kPing);
  EXPECT_EQ(port.Read(kPingAnswer.size(), 5s), kPingAnswer);
  const auto trace = sim.TraceLines();
  EXPECT_TRUE(Contains(trace, "H> 09 01"));
  EXPECT_TRUE(Contains(trace, "S> 60 09 01 01"));
}

TEST(SimBle, SilentBootloaderNeverAnswers) {
  SimProcess sim({"--unit", "ble", "--mode", "bootloader", "--silent"});
  HostPort port(sim.Port(), 57600);
  port.Write(kPing);
  EXPECT_TRUE(port.Read(1, 1000ms).empty());
}

TEST(SimBle, BehindTransparentModeUntilTheHostReturnsAt9600) {
  SimProcess sim({"--unit", "ble"});
  {
    HostPort port(sim.Port(), 9600);
    port.Write(HexToBytes("82 30 00 00 00 00 00 00"));
    ASSERT_EQ(port.Read(8, 2s), HexToBytes("02 00 00 00 00 00 00 7A"));
  }
  {
    HostPort port(sim.Port(), 57600);
    port.Write(kPing);
    EXPECT_EQ(port.Read(kPingAnswer.size(), 5s), kPingAnswer);
  }
  HostPort port(sim.Port(), 9600);
  port.Write(HexToBytes("81 00 00 00 00 00 00 AA"));
  const Bytes identity = port.Read(8, 2s);
  ASSERT_EQ(identity.size(), 8U);
  EXPECT_EQ(identity[0], 0x01);
  const auto report = sim.Report();
  EXPECT_EQ(report["transparent_entries"], 1);
  EXPECT_EQ(report["programmed"], false);
  EXPECT_EQ(report["version"], 0x0204);
}

} // namespace
} // namespace zolsim::test
