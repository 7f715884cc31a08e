#pragma once
// The tool's command line: parsing, the eager flags --zol, --version and --help handled first,
// checks of the remaining options, usage errors, the help page.
#include "dfu_tool/Cli.h"

#include <string>
#include <variant>
#include <vector>

namespace zoldfu {

inline constexpr int cExitUsage = 2;

// Either the exit status to end with now, or the options to run `cli` with. Usage errors and the
// help page are written here (usage errors to standard error, the rest to standard output).
std::variant<int, CliOptions> ProcessCommandLine(const std::string& programName, const std::vector<std::string>& args);

std::string HelpPage(const std::string& programName);

// Writes a usage error with the given reason to standard error; returns cExitUsage.
int ReportUsageError(const std::string& programName, const std::string& reason);

} // namespace zoldfu
