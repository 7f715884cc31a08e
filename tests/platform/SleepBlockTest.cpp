// SleepBlock's decisions through a recording backend: a hold from construction to destruction,
// nothing when the system grants none, overlapping holders each with their own hold. And the
// system's backend where it grants nothing: no hold, no output.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/SleepBlock.h"

namespace zol::platform {
namespace {

class RecordingBackend final : public ISleepBackend {
public:
  explicit RecordingBackend(bool grants) : grants_(grants) {}

  std::unique_ptr<SleepHold> Acquire() override {
    ++asked;
    if (!grants_) return nullptr;
    return std::make_unique<Hold>(*this);
  }

  int asked = 0;
  int live = 0;

private:
  class Hold final : public SleepHold {
  public:
    explicit Hold(RecordingBackend& backend) : backend_(backend) { ++backend_.live; }
    ~Hold() override { --backend_.live; }

  private:
    RecordingBackend& backend_;
  };

  bool grants_;
};

TEST(SleepBlock, HoldsFromConstructionToDestruction) {
  RecordingBackend backend(true);
  {
    const SleepBlock block(backend);
    EXPECT_TRUE(block.Held());
    EXPECT_EQ(backend.asked, 1);
    EXPECT_EQ(backend.live, 1);
  }
  EXPECT_EQ(backend.live, 0);
}

TEST(SleepBlock, HoldsNothingWhereTheSystemGrantsNothing) {
  RecordingBackend backend(false);
  const SleepBlock block(backend);
  EXPECT_FALSE(block.Held());
  EXPECT_EQ(backend.asked, 1);
}

TEST(SleepBlock, OverlappingHoldersEachKeepTheirOwnHold) {
  RecordingBackend backend(true);
  std::optional<SleepBlock> first(std::in_place, backend);
  std::optional<SleepBlock> second(std::in_place, backend);
  EXPECT_EQ(backend.live, 2);
  first.reset(); // the first holder ends while the second still runs
  EXPECT_EQ(backend.live, 1);
  EXPECT_TRUE(second->Held());

  // A moved holder passes its hold on; the emptied one releases nothing when it goes.
  std::vector<SleepBlock> moved;
  moved.push_back(std::move(*second));
  second.reset();
  EXPECT_EQ(backend.live, 1);
  moved.clear();
  EXPECT_EQ(backend.live, 0);
}

// Under Wine the power request calls are not implemented, and on a Linux machine without a system
// bus (as here, DBUS_SYSTEM_BUS_ADDRESS points nowhere) logind cannot be reached: a run then goes on
// as before, without a word about it.
TEST(SleepBlock, SystemBackendNeverPrints) {
#ifndef _WIN32
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zol-test/system_bus_socket", 1);
#endif
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    const SleepBlock block;
#ifndef _WIN32
    EXPECT_FALSE(block.Held());
#endif
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
#ifndef _WIN32
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
#endif
}

} // namespace
} // namespace zol::platform
