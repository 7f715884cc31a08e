#pragma once
// TEST-ONLY clock, chosen by the environment variable ZOL_TEST_FAST_WAITS=1: every sleep of 1000 ms
// or more (the 2 s start wait and the one-second steps of the settling time) sleeps only 1/50 of
// the time. Shorter sleeps and all time-outs stay real. Never set it outside tests.
#include <cstdint>

#include "comm/Clock.h"

namespace zol::cli {

inline constexpr const char* cFastWaitsVariable = "ZOL_TEST_FAST_WAITS";

class FastWaitClock : public IClock {
public:
  std::uint32_t TickMs() override { return RealClock().TickMs(); }
  void SleepMs(std::uint32_t ms) override { RealClock().SleepMs(ms >= 1000 ? ms / 50 : ms); }
};

// True when the environment asks for the test-only fast waits.
bool FastWaitsRequested();

} // namespace zol::cli
