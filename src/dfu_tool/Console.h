#pragma once
// Standard output of the tool, which the updater reads from a pipe: every line is written whole,
// ended by CR LF and flushed at once.
#include <string_view>

namespace zoldfu {

// Switches standard output to binary mode where the runtime would translate line ends.
void PrepareStdout();
// Writes the text as one line, or as several when it holds line breaks, each ended by CR LF.
void PrintLine(std::string_view text);
// Writes text as it is (for the terminal's progress bar) and flushes.
void PrintRaw(std::string_view text);
bool StdoutIsTerminal();

} // namespace zoldfu
