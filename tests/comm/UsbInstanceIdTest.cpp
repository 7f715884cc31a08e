// Device instance ids of USB serial adapters as Windows gives them, and port names as users type
// them.
#include "comm/PortDevices.h"
#include "comm/UsbInstanceId.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zol {
namespace {

struct IdCase {
  const char* id;
  std::optional<InstanceIdParts> parts;
};

TEST(UsbInstanceId, GivesIdsAndOnlyRealSerialNumbers) {
  const IdCase cases[] = {
      // The adapter's own bus driver: serial number with the channel letter after it.
      {R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)", InstanceIdParts{"0403", "6001", "A50285BI", true}},
      {R"(FTDIBUS\VID_0403+PID_6010+FT4Z1A2BB\0000)", InstanceIdParts{"0403", "6010", "FT4Z1A2B", true}},
      // ... and of an adapter without serial number (an id made from its place on the bus).
      {R"(FTDIBUS\VID_0403+PID_6015+6&2C5A1B3&0&2A\0000)", InstanceIdParts{"0403", "6015", "", true}},
      {R"(FTDIBUS\VID_0403+PID_6001\0000)", InstanceIdParts{"0403", "6001", "", true}},
      // USB devices with and without a serial number; hex digits in lower case as on Linux.
      {R"(USB\VID_0403&PID_6001\A50285BI)", InstanceIdParts{"0403", "6001", "A50285BI", false}},
      {R"(USB\VID_0403&PID_6015\6&2C5A1B3&0&2)", InstanceIdParts{"0403", "6015", "", false}},
      {R"(USB\VID_1A86&PID_7523\5&13B2A7F5&0&3)", InstanceIdParts{"1a86", "7523", "", false}},
      {R"(usb\vid_1a86&pid_7523\5&13B2A7F5&0&3)", InstanceIdParts{"1a86", "7523", "", false}},
      // One interface of a composite device: its serial number is the parent's.
      {R"(USB\VID_2341&PID_0043&MI_00\7&1F2B3C4D&0&0000)", InstanceIdParts{"2341", "0043", "", false}},
      // Not an adapter on USB, or not well-formed.
      {R"(ACPI\PNP0501\1)", std::nullopt},
      {R"(USB\ROOT_HUB30\4&2F0E5A&0&0)", std::nullopt},
      {R"(USB\VID_04&PID_6001\A50285BI)", std::nullopt},
      {R"(USB\VID_04G3&PID_6001\A50285BI)", std::nullopt},
      {R"(USB\VID_0403&PID_6001)", std::nullopt},
      {R"(USB\VID_0403&PID_6001\A\B)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parts = ParseInstanceId(c.id);
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.id;
    if (!parts) continue;
    EXPECT_EQ(parts->vendorId, c.parts->vendorId) << c.id;
    EXPECT_EQ(parts->productId, c.parts->productId) << c.id;
    EXPECT_EQ(parts->serial, c.parts->serial) << c.id;
    EXPECT_EQ(parts->adapterBus, c.parts->adapterBus) << c.id;
  }
}

TEST(PortDevices, FindsAPortByAnySpellingOfItsName) {
  const std::vector<PortDevice> devices = {
      {"COM5", R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)", std::nullopt, 16},
      {"COM12", R"(USB\VID_0403&PID_6015\6&2C5A1B3&0&2)", std::nullopt, std::nullopt},
  };
  for (const char* name : {"COM5", "com5", R"(\\.\COM5)", R"(\\?\com5)"}) {
    const PortDevice* device = FindPortDevice(devices, name);
    ASSERT_NE(device, nullptr) << name;
    EXPECT_EQ(device->port, "COM5");
  }
  for (const char* name : {"COM1", "COM51", "COM", "", R"(\\.\)", R"(\\.\COM512)"})
    EXPECT_EQ(FindPortDevice(devices, name), nullptr) << name;
  EXPECT_EQ(FindPortDevice(devices, "COM12")->latencyTimerMs, std::nullopt);
}

} // namespace
} // namespace zol
