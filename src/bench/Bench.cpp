/*
 * Wires the station model to the window's callbacks and adds each finished run to results_, the
 * list that both text exports are made from.
 */
#include "bench/Bench.h"

#include "bench/BenchResults.h"
#include "bench/RowTexts.h"

namespace zol::bench {

Bench::Bench(Post post, std::function<void()> changed, std::function<void(const std::string&)> notice,
             std::chrono::milliseconds stopTimeout)
    : model_(std::move(post),
             runs::StationModel::Callbacks{.changed = std::move(changed),
                                           .notice = std::move(notice),
                                           .finished =
                                               [this](const runs::PortRow& row) {
                                                 // A local object, so the model's result word can be
                                                 // replaced by the bench's wording for this row while
                                                 // the model's own result stays as it was.
                                                 runs::StationResult result = model_.LastResult();
                                                 result.result = ResultText(row);
                                                 results_.push_back(std::move(result));
                                               }},
             stopTimeout) {}

Status Bench::Start(runs::StationSettings settings) {
  settings.keepRows = true; // the window's rows are clicked: they stay where they are
  return model_.Start(settings);
}

std::string Bench::ResultsText() const { return ResultsTabText(results_); }
// The namespace is needed: inside the class the bare name finds this member, which takes no
// arguments.
std::string Bench::ResultsCsv() const { return bench::ResultsCsv(results_); }

} // namespace zol::bench
