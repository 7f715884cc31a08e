#pragma once
// The tool's operations behind its command line: the --zol gate, the version line, the hand-over
// of the logger to transparent mode, one programming run with its progress output, and `cli`,
// which ties them together and yields the exit status.
#include "dfu_tool/ProgressBar.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zoldfu {

inline constexpr const char* VERSION = "0.4-dev";
inline constexpr const char* cReferenceHostVersion = "5.0.0";

struct CliOptions {
  int verbose = 0;
  std::optional<std::string> output;
  std::filesystem::path package; // absolute, links resolved
  std::string port;
  std::optional<std::int64_t> connectDelay;
  bool msp = false;
  std::optional<std::string> trace; // --trace FILE: the line's bytes appended to FILE
};

// The progress display of the current run; empty while none is shown.
extern std::unique_ptr<ProgressBar> global_bar;

// True when the tool must end now with status 0 (the flag was not given).
bool check_zol(bool value);
// Prints the version line when asked; true when the tool must end now with status 0.
bool print_version(bool value);
std::string VersionLine();

// Asks the logger to pass the line through to the radio module. True only for the exact
// confirmation. Throws std::runtime_error when the port cannot be opened.
bool init_msp(const std::string& port);

// One programming run. Missing flow-control, notification-interval and baud values take the
// transport's defaults (on, 0, 115200), a missing ping value means no ping. Throws on failure.
void do_serial(const std::filesystem::path& package, const std::string& port, std::optional<std::int64_t> connectDelay,
               std::optional<bool> flowControl, std::optional<std::uint16_t> prn, std::optional<std::uint32_t> baudRate,
               std::optional<bool> ping);

// Progress callback of the transport: advances `global_bar` by the given number of bytes.
void update_progress(std::uint64_t progress = 0);

// Runs the tool with parsed options and returns the exit status (0 or 1). Failures outside the
// guarded run (log file, port of the hand-over) leave as exceptions.
int cli(const CliOptions& options);

} // namespace zoldfu
