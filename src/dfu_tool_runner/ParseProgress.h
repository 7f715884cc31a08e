#pragma once
// Recognises a progress line of the DFU tool ("4096/72092", "4096 / 72092", "4096 72092").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zol {

// Splits a line into fields at every "/" and every run of blanks and control characters; a field
// that begins with a double quote runs to the closing quote and is taken without the quotes.
std::vector<std::string> SplitProgressFields(std::string_view line);

// A 32-bit signed integer in decimal, or hexadecimal after "$" or "0x"; the whole text must parse.
bool ParseInt32(std::string_view text, std::int32_t& value);

// True when the line splits into exactly two fields that both parse as integers.
bool ParseProgress(std::string_view line, std::int32_t& done, std::int32_t& total);

} // namespace zol
