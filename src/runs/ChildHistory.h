#pragma once
// History lines of child runs. Each child appends its own line to the history file (--history,
// with the owner's fields such as the run id and the port's USB identity given by
// --history-fields), under the file's lock, before it reports its result: a run whose owner dies
// (SIGKILL of the station, the batch or the bench window) still leaves its line, since the child
// gets SIGTERM then and ends as a cancelled run. A run that ended without saying that it wrote its
// line (it could not start, it was killed, its append failed) gets one from what the engine knows
// of it, so that every run that started has exactly one line.
#include <nlohmann/json.hpp>
#include <string>

#include "platform/Result.h"
#include "runs/ChildRuns.h"
#include "runs/Outcome.h"

namespace zol::runs {

// True when the owner has to write the run's line itself (the child did not write it).
bool NeedsOwnersLine(const ChildRunState& run);

// Appends the line of an ended run from what the engine knows of it (its result code where its
// result came, else null), how it ended (its exit status and sentence) and every field of
// additions set on it.
Status AppendOwnersLine(const std::string& file, const ChildRunState& run, const Outcome& outcome,
                        const nlohmann::json& additions);

} // namespace zol::runs
