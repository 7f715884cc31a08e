// The port list: which serial ports are offered, and in which order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "comm/SerialPortList.h"
#include "support/FixtureSysfs.h"

namespace zol {
namespace {

// Seven entries go in and two come back. The cp210x adapter shows that a ttyUSB name alone is not
// enough; the bound driver decides. Port 10 is added before port 2, so neither the order of adding
// nor plain text order, which puts "ttyUSB10" before "ttyUSB2", would pass.
TEST(PortList, OffersOnlyTtysOfTheVcpDriverInNaturalOrder) {
  test::FixtureSysfs sys;
  sys.AddTty("ttyUSB10", "ftdi_sio");
  sys.AddTty("ttyUSB2", "ftdi_sio");
  sys.AddTty("ttyUSB1", "cp210x");
  sys.AddTty("ttyACM0", "cdc_acm");
  sys.AddTty("ttyS0", "serial8250");
  sys.AddVirtualTty("tty0");
  sys.AddVirtualTty("ptmx");

  // The list starts with an entry to prove that the call replaces the contents instead of
  // appending to them.
  std::vector<std::string> list{"stale entry"};
  GetSerialPorts(list, sys.Root());
  EXPECT_EQ(list, (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

// A sysfs root that does not exist counts as having no ports. The old entry must still go, so a
// caller never keeps showing ports from an earlier look.
TEST(PortList, MissingTreeGivesAnEmptyList) {
  std::vector<std::string> list{"stale entry"};
  GetSerialPorts(list, "/nonexistent/sysfs/root");
  EXPECT_TRUE(list.empty());
}

TEST(PortList, NaturalOrder) {
  EXPECT_TRUE(NaturalLess("ttyUSB2", "ttyUSB10"));
  EXPECT_FALSE(NaturalLess("ttyUSB10", "ttyUSB2"));
  EXPECT_TRUE(NaturalLess("ttyUSB9", "ttyUSB09")); // same number: fewer leading zeros first
  EXPECT_TRUE(NaturalLess("ttyUSB", "ttyUSB0"));
  // The letters decide before any number is looked at: A sorts before U, although 3 is greater
  // than 0.
  EXPECT_TRUE(NaturalLess("ttyACM3", "ttyUSB0"));
  // Equal names are not less than each other, which std::sort needs from its comparison.
  EXPECT_FALSE(NaturalLess("ttyUSB3", "ttyUSB3"));
}

TEST(UsbIdentity, FoundByWalkingUpFromTheTtyToTheUsbDevice) {
  test::FixtureSysfs sys;
  sys.AddTty("ttyUSB0", "ftdi_sio");
  // Only these three fields differ from the fixture's defaults. The identity must still be found
  // when some of its texts are empty.
  test::FixtureUsbDevice sparse;
  sparse.idProduct = "6015";
  sparse.manufacturer = "";
  sparse.serial = "";
  sys.AddTty("ttyUSB1", "ftdi_sio", sparse);

  // The bare name and the full device path must lead to the same identity.
  for (const char* port : {"ttyUSB0", "/dev/ttyUSB0"}) {
    const auto id = ReadUsbIdentity(sys.Root(), port);
    ASSERT_TRUE(id) << port;
    EXPECT_EQ(id->vendorId, "0403");
    EXPECT_EQ(id->productId, "6001");
    EXPECT_EQ(id->manufacturer, "FTDI");
    EXPECT_EQ(id->product, "FT232R USB UART");
    EXPECT_EQ(id->serial, "A50285BI");
  }
  // Texts the device does not report stay empty.
  const auto id = ReadUsbIdentity(sys.Root(), "ttyUSB1");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->productId, "6015");
  EXPECT_EQ(id->manufacturer, "");
  EXPECT_EQ(id->serial, "");
}

TEST(UsbIdentity, NoneWithoutAUsbDevice) {
  test::FixtureSysfs sys;
  // The driver is bound here, but no USB device is above the tty, so the walk upwards has to end
  // without a result.
  sys.AddTty("ttyUSB0", "ftdi_sio", std::nullopt);
  sys.AddVirtualTty("tty0");
  // A device link that leads out of the tree must not pick up what lies outside.
  test::FixtureSysfs outside;
  outside.AddTty("ttyUSB9", "ftdi_sio");
  std::filesystem::create_directories(sys.Root() / "class" / "tty" / "ttyS0");
  // The link leads to a complete USB device in the second tree. Following it without comparing the
  // target with the root would therefore give an identity, and the test would fail.
  std::filesystem::create_directory_symlink(outside.Root() / "class" / "tty" / "ttyUSB9" / "device",
                                            sys.Root() / "class" / "tty" / "ttyS0" / "device");

  // Besides the ports prepared above, this tries a port that was never added, a name that would
  // climb to the parent folder, and an empty name.
  for (const char* port : {"ttyUSB0", "tty0", "ttyS0", "ttyUSB7", "/dev/..", ""})
    EXPECT_FALSE(ReadUsbIdentity(sys.Root(), port)) << port;
  EXPECT_FALSE(ReadUsbIdentity("/nonexistent/sysfs/root", "ttyUSB0"));
}

struct VcpCase {
  const char* what;
  std::vector<SerialMapValue> values;
  std::vector<std::string> expected;
};
// Test names show the case's description.
void PrintTo(const VcpCase& c, std::ostream* os) { *os << c.what; }

class VcpFilter : public testing::TestWithParam<VcpCase> {};

TEST_P(VcpFilter, KeepsVcpPortsInMapOrder) {
  EXPECT_EQ(FilterVcpPorts(GetParam().values), GetParam().expected) << GetParam().what;
}

// A value counts when its name begins with \Device\VCP in any letter case, and its data is passed
// on unchanged. In the fourth case one name has an "x" in front and the other a second backslash,
// so both miss at the first character.
INSTANTIATE_TEST_SUITE_P(
    RegistryRule, VcpFilter,
    testing::Values(
        VcpCase{"mixed map",
                {{"\\Device\\VCP0", "COM5"}, {"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP1", "COM7"}},
                {"COM5", "COM7"}},
        VcpCase{"letter case ignored", {{"\\DEVICE\\Vcp3", "COM9"}}, {"COM9"}},
        VcpCase{"other USB driver", {{"\\Device\\USBSER000", "COM3"}}, {}},
        VcpCase{"match only at the first character", {{"x\\device\\vcp0", "COM4"}, {"\\\\device\\vcp0", "COM6"}}, {}},
        VcpCase{"duplicates kept, order kept",
                {{"\\Device\\VCP2", "COM8"}, {"\\Device\\VCP0", "COM8"}, {"\\Device\\VCP1", "COM2"}},
                {"COM8", "COM8", "COM2"}},
        VcpCase{"empty map", {}, {}}));

} // namespace
} // namespace zol
