#include "bench/Bench.h"

#include <algorithm>

namespace zol::bench {

namespace {

// Tabs and line ends would break the copied list's columns and lines.
std::string Cell(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return text;
}

} // namespace

Bench::Bench(Post post, std::function<void()> changed, std::function<void(const std::string&)> notice,
             std::chrono::milliseconds stopTimeout)
    : model_(std::move(post),
             runs::StationModel::Callbacks{std::move(changed),
                                           std::move(notice),
                                           {},
                                           {},
                                           {},
                                           [this](const BenchRow& row) {
                                             BenchResult result = model_.Results().back();
                                             result.result = ResultText(row);
                                             results_.push_back(std::move(result));
                                           }},
             stopTimeout) {}

Status Bench::Start(const BenchSettings& settings) {
  runs::StationSettings station;
  station.program = settings.program;
  station.patterns = settings.patterns;
  station.historyFile = settings.historyFile;
  station.options = settings.runOptions;
  station.plain = settings.windowOptions;
  station.reprogram = settings.reprogram;
  station.tracesDir = settings.tracesDir;
  station.keepTraces = settings.keepTraces;
  station.rescanInterval = settings.rescanInterval;
  return model_.Start(station);
}

std::string Bench::ResultsText() const {
  std::string text = "Time\tPort\tSerial\tLogger\tBefore\tAfter\tResult\tAdvice\n";
  for (const auto& r : results_)
    text += Cell(r.time) + '\t' + Cell(r.port) + '\t' + Cell(r.serial) + '\t' + Cell(r.logger) + '\t' + Cell(r.before) +
            '\t' + Cell(r.after) + '\t' + Cell(r.result) + '\t' + Cell(r.advice) + '\n';
  return text;
}

} // namespace zol::bench
