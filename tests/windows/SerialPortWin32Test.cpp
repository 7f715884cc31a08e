// The Windows serial layer's device names and the reasons a failed open gives the user.
#include "comm/SerialPort.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>

namespace zol {
namespace {

TEST(SerialPortWin32, DevicePathIsPrefixedOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"COM3", "\\\\.\\COM3"},          {"COM12", "\\\\.\\COM12"},
      {"\\\\.\\COM12", "\\\\.\\COM12"},                          // typed with its prefix: taken as it is
      {"\\\\?\\COM12", "\\\\?\\COM12"}, {"com7", "\\\\.\\com7"}, // no case change
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(SerialDevicePath(name), path) << name;
}

TEST(SerialPortWin32, FailureReasonsNameTheCause) {
  EXPECT_EQ(PortOpenFailureReason(ERROR_ACCESS_DENIED), "in use by another program");
  EXPECT_EQ(PortOpenFailureReason(ERROR_SHARING_VIOLATION), "in use by another program");
  EXPECT_EQ(PortOpenFailureReason(ERROR_FILE_NOT_FOUND), "no such port");
  const std::string other = PortOpenFailureReason(ERROR_GEN_FAILURE);
  EXPECT_FALSE(other.empty());
  EXPECT_NE(other, "no such port");
  EXPECT_EQ(other.find('\n'), std::string::npos);
}

// The reason names the device tried where that is not the name given.
TEST(SerialPortWin32, AMissingPortIsRefusedWithItsReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM97", "\\\\.\\COM97: no such port"},
      {"\\\\.\\COM97", "no such port"},
  };
  for (const auto& [name, reason] : cases) {
    const Result<SerialPortPtr> opened = OpenSerialPort(name, 57600);
    EXPECT_FALSE(opened.Ok()) << name;
    EXPECT_EQ(opened.Reason(), reason) << name;
  }
}

} // namespace
} // namespace zol
