#pragma once
// The hint a run on Windows gives when the FTDI adapter's latency timer holds the answers back:
// the adapter passes each answer of the logger or the unit on only when the timer runs out, and
// only an administrator may shorten it (the driver's setting in Device Manager).
#include <optional>
#include <string>

namespace zol::cli {

// Answers the PC waits for in one WLAN update (logger frames and the unit's status answers).
inline constexpr int cAnswersPerUpdate = 480;

// One line for standard error when the latency timer of `port` is above 2 ms: how to set it to
// 1 ms and about how many seconds that saves per update. Nothing when the timer is unknown or short.
std::optional<std::string> LatencyTimerAdvice(const std::string& port, std::optional<int> latencyMs);

} // namespace zol::cli
