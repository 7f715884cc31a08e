#pragma once
// The program's arguments as UTF-8, and the command line of a child program.
//
// Windows hands main() its arguments in the ANSI code page, which loses every letter outside it
// (a Cyrillic user name under a Western code page comes out as "????"). The arguments are read
// from the wide command line instead, converted once, and kept as UTF-8 from there on.
#include <string>
#include <string_view>
#include <vector>

namespace zol::platform {

// POSIX: argv as it is. Windows: GetCommandLineW split as the C runtime splits it, as UTF-8 (argc
// and argv are not used). Throws TextConversionError for an argument with a lone surrogate.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// A Windows command line split into its arguments by the rules of the C runtime and
// CommandLineToArgvW: the program's name up to a blank or between quotes; then arguments separated
// by blanks and tabs, quotes grouping, 2n backslashes before a quote giving n and the quote
// grouping, 2n + 1 giving n and a literal quote, other backslashes literal.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

// One argument quoted so that CommandLineToArgvW and the C runtime give it back unchanged:
// backslashes are literal unless they precede a double quote.
std::wstring QuoteCommandLineArgument(std::wstring_view arg);
// The arguments quoted and joined by blanks.
std::wstring JoinCommandLine(const std::vector<std::wstring>& args);

} // namespace zol::platform
