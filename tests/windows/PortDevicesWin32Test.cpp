// The devices behind the COM ports, and the port watch with device notifications, on the system
// at hand. Under Wine no COM port is a device of the ports class: the list is empty, tokens are
// empty, and nothing fails.
#include "comm/PortDevices.h"
#include "comm/PortWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zol {
namespace {

TEST(PortDevicesWin32, EveryListedDeviceHasANameAndAnInstanceId) {
  const auto devices = ListPortDevices();
  for (const auto& device : devices) {
    EXPECT_FALSE(device.port.empty());
    EXPECT_FALSE(device.instanceId.empty()) << device.port;
    EXPECT_EQ(PortToken(device.port), device.instanceId);
  }
  EXPECT_EQ(PortToken("COM250"), "");
  EXPECT_EQ(PortToken(""), "");
}

TEST(PortDevicesWin32, TheWatchWithDeviceEventsLooksAndStops) {
  PortWatch watch({[] { return std::vector<std::string>{"COM250"}; }, std::chrono::milliseconds(20), true});
  const auto first = watch.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<PresentPort>{{"COM250", ""}}));
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    watch.Stop();
  });
  EXPECT_FALSE(watch.Next()); // nothing changes: only Stop() ends the wait
  stopper.join();
}

} // namespace
} // namespace zol
