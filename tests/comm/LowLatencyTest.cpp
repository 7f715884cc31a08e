// The low-latency flag of FTDI adapters' ports: set only on ftdi_sio ports, the old flags back at
// close, and any failure silent.
#include "comm/LowLatency.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"
#include "support/FixtureSysfs.h"

namespace zol {
namespace {

constexpr int cOtherFlags = 0x1000; // some flag of the driver's that must survive

// The port's flags as a driver would keep them, with every call recorded.
struct FakeFlags {
  int flags = cOtherFlags;
  bool getFails = false;
  bool setFails = false;
  std::vector<int> sets;

  SerialFlagsIo Io() {
    return {[this](int) -> std::optional<int> {
              if (getFails) return std::nullopt;
              return flags;
            },
            [this](int, int value) {
              sets.push_back(value);
              if (setFails) return false;
              flags = value;
              return true;
            }};
  }
};

class LowLatency : public ::testing::Test {
protected:
  void SetUp() override {
    sys.AddTty("ttyUSB0", "ftdi_sio");
    sys.AddTty("ttyUSB1", "cp210x");
    sys.AddTty("ttyACM0", "cdc_acm");
    sys.AddVirtualTty("tty0");
  }
  test::FixtureSysfs sys;
  FakeFlags port;
};

TEST_F(LowLatency, SetOnAnFtdiPortWhileOpenAndTheOldFlagsComeBack) {
  {
    LowLatencyGuard guard(7, "/dev/ttyUSB0", sys.Root(), port.Io());
    EXPECT_TRUE(guard.Changed());
    EXPECT_EQ(port.flags, cOtherFlags | LowLatencyFlag());
  }
  EXPECT_EQ(port.flags, cOtherFlags);
  EXPECT_EQ(port.sets, (std::vector<int>{cOtherFlags | LowLatencyFlag(), cOtherFlags}));
}

TEST_F(LowLatency, OtherPortsAreNotTouched) {
  for (const char* name : {"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/tty0", "/dev/ttyUSB9", "/dev/", ""}) {
    {
      LowLatencyGuard guard(7, name, sys.Root(), port.Io());
      EXPECT_FALSE(guard.Changed()) << name;
    }
    EXPECT_TRUE(port.sets.empty()) << name;
  }
}

TEST_F(LowLatency, FailuresAndAFlagAlreadySetLeaveThePortAsItWas) {
  port.getFails = true;
  {
    LowLatencyGuard guard(7, "/dev/ttyUSB0", sys.Root(), port.Io());
    EXPECT_FALSE(guard.Changed());
  }
  EXPECT_TRUE(port.sets.empty());

  // A refused set: nothing to restore afterwards.
  port.getFails = false;
  port.setFails = true;
  {
    LowLatencyGuard guard(7, "/dev/ttyUSB0", sys.Root(), port.Io());
    EXPECT_FALSE(guard.Changed());
  }
  EXPECT_EQ(port.sets.size(), 1u);
  EXPECT_EQ(port.flags, cOtherFlags);

  // Someone else turned it on: it stays on after our close.
  port.setFails = false;
  port.sets.clear();
  port.flags = cOtherFlags | LowLatencyFlag();
  {
    LowLatencyGuard guard(7, "/dev/ttyUSB0", sys.Root(), port.Io());
    EXPECT_FALSE(guard.Changed());
  }
  EXPECT_TRUE(port.sets.empty());
  EXPECT_EQ(port.flags, cOtherFlags | LowLatencyFlag());
}

TEST_F(LowLatency, ALinkToTheTtyCountsAsTheTty) {
  // /dev/serial/by-id/... leads to the tty node; here a link in the fixture to a file of that name.
  const auto dev = sys.Root() / "dev";
  std::filesystem::create_directories(dev);
  std::ofstream(dev / "ttyUSB0").put('x');
  std::filesystem::create_symlink(dev / "ttyUSB0", dev / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  { LowLatencyGuard guard(7, (dev / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string(), sys.Root(), port.Io()); }
  EXPECT_EQ(port.sets.size(), 2u);
}

TEST_F(LowLatency, ThePseudoTerminalRefusesTheRealCallSilently) {
  // A pseudo-terminal posing as an ftdi_sio tty: the kernel has no serial flags for it.
  platform::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master) << "no pseudo-terminal";
  ASSERT_EQ(::grantpt(master.Get()), 0);
  ASSERT_EQ(::unlockpt(master.Get()), 0);
  const std::string slave = ::ptsname(master.Get());
  sys.AddTty(std::filesystem::path(slave).filename().string(), "ftdi_sio");
  platform::UniqueFd fd(::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  {
    LowLatencyGuard guard(fd.Get(), slave, sys.Root());
    EXPECT_FALSE(guard.Changed());
  }
  EXPECT_EQ(::fcntl(fd.Get(), F_GETFD), FD_CLOEXEC); // the descriptor is still fine
}

} // namespace
} // namespace zol
