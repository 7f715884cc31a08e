// The POSIX serial layer against a real pseudo-terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/SerialPort.h"
#include "support/PtyPair.h"

namespace zol {
namespace {

// The opened port; null, with the reason as a test failure, when it cannot be opened.
SerialPortPtr Open(const std::string& name, std::uint32_t baud) {
  Result<SerialPortPtr> opened = OpenSerialPort(name, baud);
  if (!opened) {
    ADD_FAILURE() << name << ": " << opened.Reason();
    return nullptr;
  }
  return std::move(*opened);
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::PtyPair;

std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> b) { return b; }

TEST(SerialPort, OpenRefusesWhatIsNotAUsablePort) {
  PtyPair pty;
  struct Case {
    const char* what;
    std::string name;
    std::uint32_t baud;
    std::string reason; // what the technician is told
  };
  const std::vector<Case> cases = {
      {"missing device", "/dev/zol-no-such-port", 9600, "no such port"},
      {"missing device under /dev", "zol-no-such-port", 9600, "/dev/zol-no-such-port: no such port"}, // the path tried
      {"no terminal under /dev", "null", 9600, "/dev/null: is no serial port"},
      {"empty name", "", 9600, "no such port"},
      {"not a terminal", "/dev/null", 9600, "is no serial port"},
      {"unknown baud rate", pty.SlavePath(), 12345, "cannot run at 12345 baud"},
      {"baud rate 0", pty.SlavePath(), 0, "cannot run at 0 baud"},
  };
  for (const auto& c : cases) {
    const Result<SerialPortPtr> opened = OpenSerialPort(c.name, c.baud);
    EXPECT_FALSE(opened.Ok()) << c.what;
    EXPECT_EQ(opened.Reason(), c.reason) << c.what;
  }
  // None of the refused opens left the port claimed.
  EXPECT_TRUE(OpenSerialPort(pty.SlavePath(), 9600).Ok());
}

TEST(SerialPort, NameWithoutSlashIsLookedUpUnderDev) {
  PtyPair pty;
  ASSERT_EQ(pty.SlavePath().rfind("/dev/", 0), 0u);
  const std::string shortName = pty.SlavePath().substr(5); // e.g. "pts/3"
  EXPECT_TRUE(OpenSerialPort(shortName, 57600).Ok());
}

TEST(SerialPort, AppliesRawEightNOneWithoutFlowControl) {
  PtyPair pty;
  for (const std::uint32_t baud : {9600u, 57600u}) {
    auto port = Open(pty.SlavePath(), baud);
    ASSERT_NE(port, nullptr) << baud;
    // Terminal settings asked through the master are those of the slave.
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.MasterFd(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(::cfgetospeed(&tio), baud == 9600 ? B9600 : B57600);
  }
}

TEST(SerialPort, SecondOpenFailsUntilTheFirstIsClosed) {
  // The test may run as root: the exclusion must hold for root as well.
  PtyPair pty;
  auto first = Open(pty.SlavePath(), 9600);
  ASSERT_NE(first, nullptr);
  for (const std::uint32_t baud : {9600u, 57600u}) {
    const Result<SerialPortPtr> second = OpenSerialPort(pty.SlavePath(), baud);
    EXPECT_FALSE(second.Ok()) << baud;
    EXPECT_EQ(second.Reason(), "in use by another program") << baud;
  }
  // The refused opens did not disturb the holder.
  EXPECT_TRUE(first->ClearErrors());
  ASSERT_TRUE(pty.Write({0x42}));
  std::array<std::uint8_t, 1> one{};
  EXPECT_EQ(first->ReadTimed(one), 1u);

  CloseSerialPort(first);
  EXPECT_EQ(first, nullptr);
  CloseSerialPort(first); // closing a closed port does nothing
  EXPECT_TRUE(OpenSerialPort(pty.SlavePath(), 9600).Ok());
}

TEST(SerialPort, ReadCollectsAllBytesAcrossChunks) {
  PtyPair pty;
  auto port = Open(pty.SlavePath(), 9600);
  ASSERT_NE(port, nullptr);
  std::thread peer([&] {
    pty.Write({1, 2, 3});
    std::this_thread::sleep_for(50ms);
    pty.Write({4, 5, 6, 7, 8, 9}); // one more than asked for
  });
  std::array<std::uint8_t, 8> buf{};
  const auto got = port->ReadTimed(buf);
  peer.join();
  ASSERT_EQ(got, 8u);
  EXPECT_EQ(buf, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The surplus byte stays for the next read.
  std::array<std::uint8_t, 1> rest{};
  EXPECT_EQ(port->ReadTimed(rest), 1u);
  EXPECT_EQ(rest[0], 9);
}

TEST(SerialPort, ReadReturnsEarlyWhenAllBytesAreThere) {
  PtyPair pty;
  auto port = Open(pty.SlavePath(), 57600);
  ASSERT_NE(port, nullptr);
  // 3000 bytes give a time-out of 3.2 s; the bytes are all there, so the read must not sit it out.
  std::vector<std::uint8_t> data(3000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(pty.Write(data));
  std::vector<std::uint8_t> buf(data.size());
  const auto start = Clock::now();
  const auto got = port->ReadTimed(buf);
  const auto elapsed = Clock::now() - start;
  ASSERT_EQ(got, data.size());
  EXPECT_EQ(buf, data);
  EXPECT_LT(elapsed, 3s);
}

TEST(SerialPort, ReadGivesUpAfterItsTimeOutWithWhatArrived) {
  PtyPair pty;
  auto port = Open(pty.SlavePath(), 9600);
  ASSERT_NE(port, nullptr);
  for (const std::size_t arrived : {std::size_t{0}, std::size_t{3}}) {
    const std::vector<std::uint8_t> some(arrived, 0x55);
    ASSERT_TRUE(pty.Write(some));
    std::array<std::uint8_t, 8> buf{};
    const auto start = Clock::now();
    const auto got = port->ReadTimed(buf);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(got, arrived);
    // 200 + 8 ms at least; the upper bound only guards against hanging.
    EXPECT_GE(elapsed, 208ms);
    EXPECT_LT(elapsed, 10s);
  }
}

TEST(SerialPort, WriteReachesThePeerAndPurgeDropsStaleInput) {
  PtyPair pty;
  auto port = Open(pty.SlavePath(), 9600);
  ASSERT_NE(port, nullptr);
  const auto frame = Bytes({0x81, 0, 0, 0, 0, 0, 0, 0xAA});
  EXPECT_EQ(port->WriteTimed(frame), frame.size());
  // A purge right after the write must not take back what was reported written.
  EXPECT_TRUE(port->Purge());
  EXPECT_EQ(pty.ReadExact(8, 5s), frame);

  ASSERT_TRUE(pty.Write({0xDE, 0xAD}));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(port->Purge());
  std::array<std::uint8_t, 2> buf{};
  EXPECT_EQ(port->ReadTimed(buf), 0u);
}

TEST(SerialPort, HungUpLineFailsTheReadInsteadOfWaiting) {
  auto pty = std::make_unique<PtyPair>();
  auto port = Open(pty->SlavePath(), 9600);
  ASSERT_NE(port, nullptr);
  pty.reset(); // the other end goes away
  std::array<std::uint8_t, 8> buf{};
  EXPECT_EQ(port->ReadTimed(buf), std::nullopt);
  EXPECT_EQ(port->WriteTimed(buf), std::nullopt);
}

} // namespace
} // namespace zol
