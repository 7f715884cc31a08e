#include "bench/Bench.h"

#include "bench/BenchResults.h"

namespace zol::bench {

Bench::Bench(Post post, std::function<void()> changed, std::function<void(const std::string&)> notice,
             std::chrono::milliseconds stopTimeout)
    : model_(std::move(post),
             runs::StationModel::Callbacks{std::move(changed),
                                           std::move(notice),
                                           {},
                                           {},
                                           {},
                                           [this](const BenchRow& row) {
                                             BenchResult result = model_.LastResult();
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
  runs::AddMaxRepeats(station.options);
  station.plain = settings.windowOptions;
  station.reprogram = settings.reprogram;
  station.tracesDir = settings.tracesDir;
  station.keepTraces = settings.keepTraces;
  station.keepRows = true;
  station.rescanInterval = settings.rescanInterval;
  return model_.Start(station);
}

std::string Bench::ResultsText() const { return ResultsTabText(results_); }
std::string Bench::ResultsCsv() const { return bench::ResultsCsv(results_); }

} // namespace zol::bench
