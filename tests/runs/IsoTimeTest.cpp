// Local time stamps as ISO 8601 text with milliseconds and the zone offset.
#include "runs/IsoTime.h"

#include <gtest/gtest.h>

#include <regex>

namespace zol::runs {
namespace {

TEST(IsoTime, LocalTimeWithZone) {
  EXPECT_TRUE(std::regex_match(IsoLocalTimeNow(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
      << IsoLocalTimeNow();
}

} // namespace
} // namespace zol::runs
