#pragma once
// Human output is written to terminals, and a text that carries control characters (a port name
// with a newline or an escape sequence, a unit's dump) could move the cursor, recolour the screen
// or fake a line of its own. Every text shown to a person passes through here first.
#include <string>
#include <string_view>

namespace zol::cli {

// The text with every C0 control character, DEL and every UTF-8 encoded C1 control character
// written as a visible escape: "\n", "\r", "\t", "\x1b", "\x7f", "\u009b". A backslash stays as it
// is; everything else, including other UTF-8 and invalid bytes, is kept unchanged.
std::string EscapeControls(std::string_view text);

} // namespace zol::cli
