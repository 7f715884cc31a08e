#pragma once
// History lines of child runs. Each child writes its own line (--history) to a private file in a
// folder of ours; when its run has ended the line gets the owner's additions (the run id, the USB
// identity) and is appended to the real history file. A run that ended without writing one (it
// could not start, it crashed) gets a line from what the engine knows of it.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/Result.h"
#include "platform/TempFolder.h"
#include "runs/ChildRuns.h"

namespace zol::runs {

class ChildHistory {
public:
  // Throws std::runtime_error when no private folder can be made.
  explicit ChildHistory(std::string file);

  const std::string& File() const { return file_; }
  // The private file the child of this run writes (--history).
  std::string PathFor(long long run) const;
  // Appends the ended run's line, with every field of additions set on it (their texts escaped as
  // RecordTexts writes them), and removes its private file.
  Status Append(const ChildRunState& run, const nlohmann::json& additions) const;

private:
  std::string file_;
  platform::TempFolder folder_;
};

} // namespace zol::runs
