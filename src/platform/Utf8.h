#pragma once
// UTF-8 inside, UTF-16 at the system's calls. The conversions are strict: a byte sequence that is
// no UTF-8 (a stray continuation byte, a cut-off or overlong sequence, an encoded surrogate, a value
// above U+10FFFF) and a lone surrogate in UTF-16 are errors, never replaced by something else, so
// that a name the user gave can never turn into a different file or port.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zol::platform {

class TextConversionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws TextConversionError naming the offset of the first bad unit.
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);
// For text that is only shown or stored (never a name to open): a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16Replacing(std::u16string_view text);
// The same the other way: a malformed UTF-8 sequence becomes U+FFFD (as the Qt settings store reads
// a file that is no UTF-8).
std::u16string Utf16FromUtf8Replacing(std::string_view text);

// One character of UTF-8 text: its value and the bytes it takes.
struct Utf8Char {
  char32_t value = 0;
  std::size_t length = 1;
};
// The character whose valid UTF-8 sequence starts at text[at]; none when the bytes there are no
// valid sequence (by the same rules as the conversions above). at must be below text.size().
std::optional<Utf8Char> Utf8CharAt(std::string_view text, std::size_t at);

#ifdef _WIN32
// The same for the system's wide strings (UTF-16 on Windows).
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
#endif

} // namespace zol::platform
