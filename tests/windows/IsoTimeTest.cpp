// Local time stamps with their zone offset on Windows: read back through the offset, the text must
// name the very instant it was made from, in winter and in summer.
#include "runs/IsoTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace zol::runs {
namespace {

using namespace std::chrono;

// The instant that an ISO text stands for; fails the test on a malformed text.
sys_time<milliseconds> InstantOf(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0, oh = 0, om = 0;
  char sign = 0;
  int used = 0;
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &ms,
                            &sign, &oh, &om, &used);
  EXPECT_EQ(n, 10) << text;
  EXPECT_EQ(static_cast<std::size_t>(used), text.size()) << text;
  EXPECT_TRUE(sign == '+' || sign == '-') << text;
  EXPECT_LT(oh, 15) << text;
  EXPECT_LT(om, 60) << text;
  const sys_days date{year{y} / month{static_cast<unsigned>(mo)} / std::chrono::day{static_cast<unsigned>(d)}};
  const auto offset = (sign == '-' ? -1 : 1) * (hours{oh} + minutes{om});
  return date + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms} - offset;
}

TEST(IsoTimeWindows, TextReadBackThroughItsOffsetIsTheSameInstant) {
  const sys_time<milliseconds> instants[] = {
      sys_days{2026y / January / 15} + 12h + 34min + 56s + 789ms,
      sys_days{2026y / July / 15} + 3h + 4min + 5s + 6ms,
      time_point_cast<milliseconds>(system_clock::now()),
  };
  for (const auto& when : instants) {
    const std::string text = IsoLocalTime(when);
    EXPECT_EQ(InstantOf(text), when) << text;
  }
}

} // namespace
} // namespace zol::runs
