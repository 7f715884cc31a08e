// The simulated logger's plug: a control FIFO unplugs it (the host's line hangs up, the link goes)
// and plugs it in again, with the start's identity or another one.
#include "HostPort.h"

#include "sim/Checksums.h"
#include "sim/PlugControl.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace zolsim::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zol::test::SendControl;
using zol::test::SimProcess;

Bytes Frame(std::initializer_list<std::uint8_t> first7) {
  Bytes f(first7);
  f.push_back(Crc8Maxim(f));
  return f;
}

// The logger's answer to the identity request, on a fresh open of path.
Bytes Identity(const std::string& path) {
  HostPort port(path, 9600);
  port.Write(HexToBytes("81 00 00 00 00 00 00 AA"));
  return port.Read(8, 2000ms);
}

// Waits (checking every 10 ms) until pred holds; false when it did not within 10 s.
template <typename Pred>
bool WaitUntil(Pred pred) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

class SimPlug : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zol-sim-plug-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SimPlug, UnplugHangsUpTheHostAndPlugComesBackWithAnotherIdentity) {
  const std::string link = (dir_ / "logger").string();
  const std::string control = (dir_ / "control").string();
  SimProcess sim({"--link", link, "--control", control, "--no-pace", "--logger-class", "0x6617"});
  EXPECT_EQ(fs::read_symlink(link), sim.Port());
  EXPECT_EQ(Identity(link), Frame({0x01, 0x00, 0x66, 0x17, 0x02, 0x00, 0x00}));

  // A host that holds the line open sees it hang up; the link is gone.
  const int host = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(host, 0);
  SendControl(control, "unplug");
  pollfd p{host, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_NE(p.revents & POLLHUP, 0);
  ::close(host);
  EXPECT_TRUE(WaitUntil([&] { return !fs::is_symlink(link); }));

  // A bad command changes nothing; the next logger has its own identity and unit.
  SendControl(control, "plug --no-such-option");
  SendControl(control, "plug --logger-class 0x6621 --unit ble");
  ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(link); }));
  EXPECT_EQ(Identity(link), Frame({0x01, 0x00, 0x66, 0x21, 0x02, 0x00, 0x00}));
  EXPECT_EQ(sim.Report().value("unit", ""), "ble");

  // Plugged in twice is still one logger; unplug and plug without options: the start's logger.
  SendControl(control, "plug");
  SendControl(control, "unplug");
  SendControl(control, "plug");
  ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(link) && sim.Report().value("unit", "") == "wlan"; }));
  EXPECT_EQ(Identity(link), Frame({0x01, 0x00, 0x66, 0x17, 0x02, 0x00, 0x00}));
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(fs::exists(control));
  EXPECT_FALSE(fs::is_symlink(link));
}

TEST(SimPlugCommand, ParsesUnplugAndPlugKeepingTheLineSettings) {
  SimOptions start;
  start.pace = false;
  start.link = "/tmp/bench/logger1";
  start.reportFile = "/tmp/r.json";
  start.loggerClass = 1234;

  EXPECT_TRUE(std::holds_alternative<UnplugCommand>(ParseControlLine("unplug", start)));
  const auto same = ParseControlLine("plug", start);
  ASSERT_TRUE(std::holds_alternative<PlugCommand>(same));
  EXPECT_EQ(std::get<PlugCommand>(same).options.loggerClass, 1234);

  // Identity from the command (the rest at its defaults), line settings from the start.
  const auto other = ParseControlLine("plug --unit ble --fw-version 0x0205", start);
  ASSERT_TRUE(std::holds_alternative<PlugCommand>(other));
  const SimOptions& o = std::get<PlugCommand>(other).options;
  EXPECT_EQ(o.unit, UnitKind::Ble);
  EXPECT_EQ(o.fwVersion, 0x0205);
  EXPECT_EQ(o.loggerClass, 26135);
  EXPECT_FALSE(o.pace);
  EXPECT_EQ(o.link, start.link);
  EXPECT_EQ(o.reportFile, start.reportFile);
  EXPECT_TRUE(std::get<PlugCommand>(ParseControlLine("plug --pace", start)).options.pace);

  for (const char* bad : {"", "unplug now", "plugin", "plug --unit zigbee", "reset"})
    EXPECT_TRUE(std::holds_alternative<BadCommand>(ParseControlLine(bad, start))) << bad;
}

} // namespace
} // namespace zolsim::test
