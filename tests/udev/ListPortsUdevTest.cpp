// `zol-ke-update-cli --list-ports`, the shipped program, in a test bed of emulated adapters: it
// offers the ttys of the logger's adapters (driver ftdi_sio) in natural order with the identity of
// their USB device and the latency timer of their driver, and no other tty.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "UdevTestBed.h"
#include "e2e/ChildProcess.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Listing {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

Listing ListPorts(std::vector<std::string> extra) {
  std::vector<std::string> argv{ZOL_CLI_PATH, "--list-ports"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  ChildProcess cli(std::move(argv));
  Listing listing;
  listing.status = cli.Wait(30s).value_or(-1);
  listing.lines = cli.Lines();
  listing.err = cli.Stderr();
  return listing;
}

class ListPortsUdev : public ::testing::Test {
protected:
  void SetUp() override {
    if (const auto reason = TestBedUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    bed_ = std::make_unique<UdevTestBed>();
    // Another USB serial adapter, on another driver: no logger port.
    EmulatedAdapter other;
    other.tty = "ttyUSB3";
    other.vendorId = "10c4";
    other.productId = "ea60";
    other.driver = "cp210x";
    bed_->Plug(other, false);
  }
  std::unique_ptr<UdevTestBed> bed_;
};

TEST_F(ListPortsUdev, ShowsEachAdapterWithItsIdentityAndLatencyTimer) {
  EmulatedAdapter first; // 0403:6015, latency timer 16 ms
  first.tty = "ttyUSB2";
  EmulatedAdapter second;
  second.tty = "ttyUSB10";
  second.productId = "6001";
  second.product = "FT232R USB UART";
  second.serial = ""; // a device without a serial number
  second.latencyTimerMs = "1";
  // Plugged in the other order: the list is in natural order, ttyUSB2 before ttyUSB10.
  bed_->Plug(second, false);
  bed_->Plug(first, false);

  const Listing plain = ListPorts({});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.lines, (std::vector<std::string>{
                             "/dev/ttyUSB2  0403:6015  FTDI  FT230X Basic UART  serial D30A1B2C  latency timer 16 ms",
                             "/dev/ttyUSB10  0403:6001  FTDI  FT232R USB UART  latency timer 1 ms"}))
      << plain.err;

  const Listing listing = ListPorts({"--json"});
  EXPECT_EQ(listing.status, 0) << listing.err;
  ASSERT_EQ(listing.lines.size(), 1u) << listing.err;
  EXPECT_EQ(json::parse(listing.lines.front()), json::parse(R"([
    {"port": "/dev/ttyUSB2", "latency_timer_ms": 16,
     "usb": {"vendor_id": "0403", "product_id": "6015", "manufacturer": "FTDI", "product": "FT230X Basic UART",
             "serial": "D30A1B2C"}},
    {"port": "/dev/ttyUSB10", "latency_timer_ms": 1,
     "usb": {"vendor_id": "0403", "product_id": "6001", "manufacturer": "FTDI", "product": "FT232R USB UART",
             "serial": ""}}])"));
}

TEST_F(ListPortsUdev, WithoutTheLoggersAdapterSaysSo) {
  const Listing plain = ListPorts({});
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(plain.lines.empty());
  EXPECT_EQ(plain.err, "No port of the logger's USB serial adapter found; give another port by name with --port.\n");

  const Listing listing = ListPorts({"--json"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.lines, std::vector<std::string>{"[]"});
}

} // namespace
} // namespace zol::test
