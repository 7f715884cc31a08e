// --list-ports: the window's port list with the USB identity of each adapter, as lines or JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "cli/ListPorts.h"
#include "support/FixtureSysfs.h"

namespace zol::cli {
namespace {

// Two adapters of the logger's kind (one reporting no manufacturer or serial number), one whose
// device is on no USB bus, and ports the window does not offer.
void AddPorts(test::FixtureSysfs& sys) {
  sys.AddTty("ttyUSB10", "ftdi_sio");
  test::FixtureUsbDevice sparse;
  sparse.idProduct = "6015";
  sparse.manufacturer = "";
  sparse.serial = "";
  sys.AddTty("ttyUSB2", "ftdi_sio", sparse);
  sys.AddTty("ttyUSB3", "ftdi_sio", std::nullopt);
  sys.AddTty("ttyUSB0", "cp210x");
  sys.AddTty("ttyACM0", "cdc_acm");
  sys.AddVirtualTty("tty0");
}

TEST(ListPorts, OneLinePerOfferedPortWithItsUsbIdentity) {
  test::FixtureSysfs sys;
  AddPorts(sys);
  std::ostringstream out;
  WritePortLines(CollectPorts(sys.Root()), out);
  EXPECT_EQ(out.str(), "/dev/ttyUSB2  0403:6015  FT232R USB UART\n"
                       "/dev/ttyUSB3\n"
                       "/dev/ttyUSB10  0403:6001  FTDI  FT232R USB UART  serial A50285BI\n");
}

TEST(ListPorts, JsonArrayWithNullForPortsWithoutUsbIdentity) {
  test::FixtureSysfs sys;
  AddPorts(sys);
  std::ostringstream out;
  WritePortsJson(CollectPorts(sys.Root()), out);
  const auto list = nlohmann::json::parse(out.str());
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], nlohmann::json::parse(R"({"port": "/dev/ttyUSB2", "usb": {"vendor_id": "0403",
      "product_id": "6015", "manufacturer": "", "product": "FT232R USB UART", "serial": ""},
      "latency_timer_ms": null})"));
  EXPECT_EQ(list[1], nlohmann::json::parse(R"({"port": "/dev/ttyUSB3", "usb": null, "latency_timer_ms": null})"));
  EXPECT_EQ(list[2]["usb"]["serial"], "A50285BI");
}

// ftdi_sio shows the adapter's latency timer; a port whose driver has none, or an odd value, shows
// nothing.
TEST(ListPorts, LatencyTimerWhereTheDriverShowsIt) {
  test::FixtureSysfs sys;
  AddPorts(sys);
  sys.SetPortAttribute("ttyUSB10", "latency_timer", "16");
  sys.SetPortAttribute("ttyUSB3", "latency_timer", "1x");
  std::ostringstream lines;
  const auto ports = CollectPorts(sys.Root());
  WritePortLines(ports, lines);
  EXPECT_EQ(lines.str(), "/dev/ttyUSB2  0403:6015  FT232R USB UART\n"
                         "/dev/ttyUSB3\n"
                         "/dev/ttyUSB10  0403:6001  FTDI  FT232R USB UART  serial A50285BI  latency timer 16 ms\n");
  std::ostringstream json;
  WritePortsJson(ports, json);
  const auto list = nlohmann::json::parse(json.str());
  EXPECT_EQ(list[0]["latency_timer_ms"], nullptr);
  EXPECT_EQ(list[1]["latency_timer_ms"], nullptr);
  EXPECT_EQ(list[2]["latency_timer_ms"], 16);
}

TEST(ListPorts, NoPortsGiveNoLinesAndAnEmptyArray) {
  test::FixtureSysfs sys;
  sys.AddTty("ttyS0", "serial8250");
  const auto ports = CollectPorts(sys.Root());
  std::ostringstream lines;
  std::ostringstream json;
  WritePortLines(ports, lines);
  WritePortsJson(ports, json);
  EXPECT_EQ(lines.str(), "");
  EXPECT_EQ(json.str(), "[]\n");
}

// The texts come from the adapter itself: they must not reach a terminal raw, and must not break
// the JSON output when they are not UTF-8 (there they keep every byte, as the history does).
TEST(ListPorts, DeviceTextsCannotSteerTheTerminalOrBreakTheJson) {
  test::FixtureSysfs sys;
  test::FixtureUsbDevice odd;
  odd.product = "Cable\x1b[2J\rX";
  odd.manufacturer = "Bad\xff\xfe";
  sys.AddTty("ttyUSB0", "ftdi_sio", odd);
  const auto ports = CollectPorts(sys.Root());

  std::ostringstream lines;
  WritePortLines(ports, lines);
  EXPECT_EQ(lines.str().find('\x1b'), std::string::npos);
  EXPECT_NE(lines.str().find("Bad\\xff\\xfe  Cable\\x1b[2J\\rX"), std::string::npos) << lines.str();

  std::ostringstream json;
  WritePortsJson(ports, json);
  const auto list = nlohmann::json::parse(json.str());
  EXPECT_EQ(list[0]["usb"]["product"], "Cable\x1b[2J\rX");
  EXPECT_EQ(list[0]["usb"]["manufacturer"], "Bad\\xff\\xfe");
}

TEST(ListPorts, CommandLineOptions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* outStart;
  };
  const Case cases[] = {
      {{"zol-ke-update-cli", "--version"}, 0, "zol-ke-update-cli 2"},
      {{"zol-ke-update-cli", "--list-ports", "--json"}, 0, "["},
      {{"zol-ke-update-cli", "--list-ports"}, 0, ""},
      {{"zol-ke-update-cli"}, 2, ""}, // neither a port nor a listing
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli(c.args, out, err), c.status) << c.args.back() << err.str();
    EXPECT_EQ(out.str().rfind(c.outStart, 0), 0u) << c.args.back() << ": " << out.str();
  }
  // The listing of this machine's ports is whatever it is, but always a JSON array.
  std::ostringstream out;
  std::ostringstream err;
  RunCli({"zol-ke-update-cli", "--list-ports", "--json"}, out, err);
  EXPECT_TRUE(nlohmann::json::parse(out.str()).is_array());
}

} // namespace
} // namespace zol::cli
