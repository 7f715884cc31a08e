#pragma once
// The command-line options that both the updater's command line (zol-ke-update-cli) and the bench
// window (zol-ke-bench) take, each declared once: its name, type name, check and help text. Where
// the two programs describe an option differently, both texts stand side by side in its one
// declaration and the program that asks gets its own. Each parser adds them in the order its --help
// lists them; an option that every run takes and both programs offer belongs here.
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
} // namespace CLI

namespace zol::options {

// The program whose command line is being declared.
enum class Program { Updater, Bench };

// "zol-ke-update-cli 1.2.3" or "zol-ke-bench 1.2.3": what --version prints (without the line end).
std::string VersionText(Program program);

// --version: CLI11 answers it with VersionText (CLI::CallForVersion, its text the version).
void AddVersionFlag(CLI::App& app, Program program);

// --port, given several times: the updater's ports, the bench's patterns of port names.
void AddPortOption(CLI::App& app, std::vector<std::string>& ports, Program program);
// --history FILE: the file every run appends its line to.
void AddHistoryOption(CLI::App& app, std::optional<std::string>& file, Program program);
// --yes: the question before an update answered up front (needed with mf:+).
void AddYesFlag(CLI::App& app, bool& yes, Program program);
// --max-repeats N (N >= 0): how often a run whose logger does not answer is repeated.
void AddMaxRepeatsOption(CLI::App& app, std::optional<int>& maxRepeats, Program program);
// --reprogram: units that already run the firmware they would get are programmed too.
void AddReprogramFlag(CLI::App& app, bool& reprogram, Program program);
// --traces DIR: the folder of the runs' line traces.
void AddTracesOption(CLI::App& app, std::optional<std::string>& dir, Program program);
// --keep-traces: the traces of successful runs are kept too.
void AddKeepTracesFlag(CLI::App& app, bool& keep, Program program);

// The window's options as plain arguments (cc:-, mf:+, mf:-, f:+; see StartupOptions.h), in the
// order given.
void AddWindowOptions(CLI::App& app, std::vector<std::string>& plain);
// The paragraphs of --help on the window's options: what each does, then where internal mode is
// switched on (cInternalModeHelp). Each line ends in "\n".
std::string WindowOptionsHelp(Program program);

// The arguments after the program (args[0]), last first: the order in which CLI::App::parse takes
// a vector.
std::vector<std::string> ReversedArguments(const std::vector<std::string>& args);

} // namespace zol::options
