#pragma once
// The width of the terminal or console that standard output (else standard error) shows, for
// tables cut to fit it.
#include <cstddef>

namespace zol::platform {

// Columns of the terminal; 120 when neither stream is one.
std::size_t TerminalWidth();

} // namespace zol::platform
