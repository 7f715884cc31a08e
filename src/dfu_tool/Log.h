#pragma once
// The tool's log: records "2019-08-19 15:36:40,123 message" on standard error and, when asked, appended
// to a file. Until configured, the log has no destination and records go nowhere.
#include <spdlog/logger.h>

#include <optional>
#include <string>

namespace zoldfu {

// The level for a count of -v: error, warning, info, debug, then trace for the frame records.
spdlog::level::level_enum LevelForVerbosity(int count);

// Sends records at `level` or coarser to standard error and, with a file name, also appends them
// to that file. Throws spdlog::spdlog_ex when the file cannot be opened.
void ConfigureLogging(spdlog::level::level_enum level, const std::optional<std::string>& file);

spdlog::logger& Log();

} // namespace zoldfu
