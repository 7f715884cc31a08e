#include "runs/ChildHistory.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/Path.h"
#include "runs/Advice.h"
#include "runs/IsoTime.h"
#include "runs/RecordTexts.h"

namespace zol::runs {

namespace fs = std::filesystem;

namespace {

platform::TempFolder PrivateFolder() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
  try {
    return platform::TempFolder(base, "zol-station-");
  } catch (const platform::TempFolderError&) {
    throw std::runtime_error("cannot create a folder under " + platform::Utf8FromPath(base));
  }
}

} // namespace

ChildHistory::ChildHistory(std::string file) : file_(std::move(file)), folder_(PrivateFolder()) {}

std::string ChildHistory::PathFor(long long run) const {
  return platform::Utf8FromPath(folder_.Path() / ("run-" + std::to_string(run) + ".jsonl"));
}

Status ChildHistory::Append(const ChildRunState& run, const nlohmann::json& additions) const {
  const fs::path own = platform::PathFromUtf8(PathFor(run.id));
  nlohmann::json record;
  {
    std::ifstream in(own);
    for (std::string line; std::getline(in, line);) {
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (parsed.is_object()) record = std::move(parsed);
    }
  }
  std::error_code ec;
  fs::remove(own, ec);
  if (!record.is_object()) {
    RunRecorder recorder = run.identity;
    recorder.Finish(-1, run.resultText.value_or(""), run.exitStatus, IsoLocalTimeNow(),
                    run.advice.empty() ? AdviceFor(std::nullopt, run.stage) : run.advice);
    record = HistoryJson(recorder.Record());
    record["result_code"] = nullptr; // no result came
  }
  // The child's line has its texts escaped already; the parent's additions get theirs here.
  for (const auto& [key, value] : additions.items()) record[key] = RecordTexts(value);
  return AppendHistoryLine(file_, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace zol::runs
