#pragma once
// The test build of the command line (zol-ke-update-cli-fastwait): with ZOL_TEST_FAST_WAITS=1 in
// its environment every sleep of 1000 ms or more (the 2 s start wait and the one-second steps of the
// settling time) sleeps only 1/50 of the time, and a station looks at its ports every 40 ms instead
// of every 2 s. Shorter sleeps and all time-outs stay real. Without the variable it runs exactly as
// the shipped program. Batch and station runs start their children from the same executable, so
// they inherit both the build and the variable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/CliRun.h"
#include "comm/Clock.h"

namespace zol::test {

inline constexpr const char* cFastWaitsVariable = "ZOL_TEST_FAST_WAITS";
inline constexpr int cFastWaitsDivisor = 50;

inline constexpr const char* cFastWaitsHelp =
    "Test build: ZOL_TEST_FAST_WAITS=1 in the environment shortens every wait of 1 s or more to 1/50.";

class FastWaitClock : public IClock {
public:
  std::uint32_t TickMs() override { return RealClock().TickMs(); }
  void SleepMs(std::uint32_t ms) override { RealClock().SleepMs(ms >= 1000 ? ms / cFastWaitsDivisor : ms); }
};

// True when the environment asks for the fast waits ("1" only).
inline bool FastWaitsRequested() {
  const char* value = std::getenv(cFastWaitsVariable);
  return value != nullptr && std::string(value) == "1";
}

// The seams of the test build: the note in --help always, the fast clock and rescan when asked for.
inline cli::CliSeams FastWaitSeams(FastWaitClock& clock) {
  cli::CliSeams seams;
  seams.helpNote = cFastWaitsHelp;
  if (FastWaitsRequested()) {
    seams.clock = &clock;
    seams.stationRescan /= cFastWaitsDivisor;
  }
  return seams;
}

} // namespace zol::test
