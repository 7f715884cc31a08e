// The hint about a long latency timer of the adapter: only above 2 ms, with the saving it brings.
#include "cli/LatencyAdvice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zol::cli {
namespace {

TEST(LatencyAdvice, OnlyAboveTwoMillisecondsWithTheSaving) {
  const std::pair<std::optional<int>, const char*> cases[] = {
      {std::nullopt, nullptr}, {0, nullptr}, {1, nullptr}, {2, nullptr}, {3, "about 1 s"}, // 480 answers x 2 ms
      {16, "about 7 s"}, // the driver's default: 480 x 15 ms
      {255, "about 122 s"},
  };
  for (const auto& [ms, saving] : cases) {
    const auto advice = LatencyTimerAdvice("COM5", ms);
    ASSERT_EQ(advice.has_value(), saving != nullptr) << ms.value_or(-1);
    if (!advice) continue;
    EXPECT_NE(advice->find(saving), std::string::npos) << *advice;
    EXPECT_NE(advice->find("latency timer is " + std::to_string(*ms) + " ms"), std::string::npos) << *advice;
    EXPECT_NE(advice->find("Port Settings > Advanced > Latency Timer"), std::string::npos) << *advice;
    EXPECT_EQ(advice->find('\n'), std::string::npos) << "one line";
  }
}

TEST(LatencyAdvice, ThePortNameCannotSteerTheTerminal) {
  const auto advice = LatencyTimerAdvice("COM5\x1b[2J", 16);
  ASSERT_TRUE(advice);
  EXPECT_EQ(advice->find('\x1b'), std::string::npos);
}

} // namespace
} // namespace zol::cli
