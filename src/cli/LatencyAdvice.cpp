#include "cli/LatencyAdvice.h"

#include <algorithm>

#include "cli/TextEscape.h"

namespace zol::cli {

std::optional<std::string> LatencyTimerAdvice(const std::string& port, std::optional<int> latencyMs) {
  if (!latencyMs || *latencyMs <= 2) return std::nullopt;
  // Each answer waits up to the timer; at 1 ms the rest of it is saved, rounded to whole seconds.
  const long long savedMs = static_cast<long long>(cAnswersPerUpdate) * (*latencyMs - 1);
  const long long seconds = std::max(1LL, (savedMs + 500) / 1000);
  const std::string name = EscapeControls(port);
  return "zol-ke-update-cli: " + name + ": the adapter's latency timer is " + std::to_string(*latencyMs) +
         " ms; setting it to 1 ms saves about " + std::to_string(seconds) +
         " s per update (Device Manager, as an administrator: Ports (COM & LPT) > " + name +
         " > Properties > Port Settings > Advanced > Latency Timer (msec): 1).";
}

} // namespace zol::cli
