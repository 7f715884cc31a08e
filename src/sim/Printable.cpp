/*
 * Builds an escaped copy of a byte string in one pass; a newline, byte 10, becomes \x0A.
 */
#include "sim/Printable.h"

namespace zolsim {

std::string Printable(std::string_view text) {
  static constexpr char cDigits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char ch : text) {
    // A plain char can be negative, which would upset the digit lookup below.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      shown += "\\\\";
    } else if (c >= 32 && c < 127) {
      shown += ch;
    } else {
      shown += "\\x";
      shown += cDigits[c >> 4];
      shown += cDigits[c & 0xF];
    }
  }
  return shown;
}

} // namespace zolsim
