// Which port of the station gets a run when: one run per appearance of a logger, a port replaced
// or unplugged during its run, and nothing kept once the runs are over.
#include "runs/StationPorts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/PortWatch.h"

namespace zol::runs {
namespace {

using Paths = std::vector<std::string>;

TEST(StationPorts, OneRunPerAppearance) {
  struct Step {
    const char* what;
    std::vector<PresentPort> present; // ignored when ended is set
    const char* ended;                // a run that ended
    Paths start;
    Paths removed;
    bool startAgain = false; // RunEnded's answer
  };
  const PresentPort a{"/b/a", "1"}, b{"/b/b", "2"}, a2{"/b/a", "3"};
  const std::vector<Step> steps = {
      {"a and b appear", {a, b}, nullptr, {"/b/a", "/b/b"}, {}},
      {"nothing new", {a, b}, nullptr, {}, {}},
      {"a's run ends", {}, "/b/a", {}, {}},
      {"a left on the bench", {a, b}, nullptr, {}, {}},
      {"a unplugged", {b}, nullptr, {}, {"/b/a"}},
      {"a plugged in again", {a, b}, nullptr, {"/b/a"}, {}},
      {"a's second run ends", {}, "/b/a", {}, {}},
      {"a replaced between two looks", {a2, b}, nullptr, {"/b/a"}, {"/b/a"}},
      {"b unplugged during its run", {a2}, nullptr, {}, {"/b/b"}},
      {"b back during the same run", {a2, b}, nullptr, {}, {}},
      {"b's run ends: the new b's starts", {}, "/b/b", {}, {}, true},
      {"a replaced during its run", {a, b}, nullptr, {}, {"/b/a"}},
      {"a's run ends: the new a's starts", {}, "/b/a", {}, {}, true},
      {"both unplugged", {}, nullptr, {}, {"/b/a", "/b/b"}},
      {"a's run ends: a is gone", {}, "/b/a", {}, {}},
  };
  StationPorts ports;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.ended) {
      EXPECT_EQ(ports.RunEnded(s.ended), s.startAgain);
      continue;
    }
    const auto changes = ports.Update(s.present);
    EXPECT_EQ(changes.start, s.start);
    EXPECT_EQ(changes.removed, s.removed);
  }
  // Only b's run is left; once it ends nothing is kept.
  EXPECT_EQ(ports.Ports(), Paths{"/b/b"});
  EXPECT_FALSE(ports.RunEnded("/b/b"));
  EXPECT_TRUE(ports.Ports().empty());
}

// A retry runs a port again at once, but only one that is there and has no run.
TEST(StationPorts, RetryOnlyAPresentPortWithoutARun) {
  StationPorts ports;
  EXPECT_FALSE(ports.Retry("/b/a")); // never seen
  ports.Update({{"/b/a", "1"}});
  EXPECT_FALSE(ports.Retry("/b/a")); // its run goes on
  EXPECT_FALSE(ports.RunEnded("/b/a"));
  EXPECT_TRUE(ports.Retry("/b/a"));
  EXPECT_TRUE(ports.IsRunning("/b/a"));
  EXPECT_FALSE(ports.Retry("/b/a"));
  // Unplugged during the retried run: no retry once it ended, and the port is forgotten.
  ports.Update({});
  EXPECT_FALSE(ports.RunEnded("/b/a"));
  EXPECT_FALSE(ports.Retry("/b/a"));
  EXPECT_TRUE(ports.Ports().empty());
}

} // namespace
} // namespace zol::runs
