#pragma once
// Texts from outside (a port's path, a device's or a unit's text, another program's name), shown
// to a person and kept in records.
//
// Shown: a terminal acts on control characters, so a port name with a newline or an escape
// sequence could move the cursor, recolour the screen or fake a line of its own; a byte that is no
// UTF-8 is shown as anything or nothing, and 0x9b alone is an escape sequence's start to a terminal
// that reads 8-bit controls. Every text shown to a person (a terminal, the bench window) passes
// through EscapeControls first.
//
// Kept: the history and the event stream are JSON, which holds UTF-8 only, while a path on POSIX
// is any bytes. EscapeForRecord keeps each byte in an escape that UnescapeRecord undoes exactly.
#include <string>
#include <string_view>

namespace zol::platform {

// The text with every C0 control character and DEL written as "\n", "\r", "\t" or "\xNN"
// ("\x1b", "\x7f"), every UTF-8 encoded C1 control character (U+0080..U+009F) as "\u00NN"
// ("\u009b"), and every byte that is not part of a valid UTF-8 sequence as "\xNN" ("\xff", a lone
// "\x9b"). A backslash stays as it is; all other UTF-8 is kept unchanged.
std::string EscapeControls(std::string_view text);

// The text for a record: valid UTF-8 as it is, except that a backslash is doubled ("\\"); every
// byte that is not part of a valid UTF-8 sequence as "\xNN" (two lower-case hex digits). The result
// is always valid UTF-8.
std::string EscapeForRecord(std::string_view text);
// Undoes EscapeForRecord: "\\" is one backslash, "\xNN" the byte NN. A backslash before anything
// else (no escape EscapeForRecord writes) is kept as it is.
std::string UnescapeRecord(std::string_view text);

} // namespace zol::platform
