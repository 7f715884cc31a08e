#pragma once
// Text measured and cut in terminal columns. Texts are UTF-8; one code point takes one column
// (the texts shown are English, port paths and identities; wide scripts are not measured apart).
// A text that has to be cut shows it with an ellipsis, so no word ends unseen.
#include <cstddef>
#include <string>
#include <string_view>

namespace zol::cli {

// The mark of a cut text: one column.
inline constexpr std::string_view cEllipsis = "\xE2\x80\xA6"; // U+2026

// Columns of a UTF-8 text: its code points (every byte that does not continue a sequence).
inline std::size_t Columns(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The byte offset at which the code point numbered `column` begins (text.size() past the end).
inline std::size_t ByteOffset(std::string_view text, std::size_t column) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == column) return i;
    ++seen;
  }
  return text.size();
}

// The text within `width` columns: as it is when it fits, else its start and an ellipsis.
inline std::string CutEnd(std::string_view text, std::size_t width) {
  if (Columns(text) <= width) return std::string(text);
  if (width == 0) return {};
  std::string out(text.substr(0, ByteOffset(text, width - 1)));
  out.append(cEllipsis);
  return out;
}

// The text within `width` columns: as it is when it fits, else its start, an ellipsis and its
// end. The end gets the larger share: it is what tells ports on one hub apart.
inline std::string CutMiddle(std::string_view text, std::size_t width) {
  const std::size_t columns = Columns(text);
  if (columns <= width) return std::string(text);
  if (width < 3) return CutEnd(text, width);
  const std::size_t kept = width - 1;
  const std::size_t head = kept / 3;
  const std::size_t tail = kept - head;
  std::string out(text.substr(0, ByteOffset(text, head)));
  out.append(cEllipsis);
  out.append(text.substr(ByteOffset(text, columns - tail)));
  return out;
}

// The text cut to `width` columns and filled up with spaces to them, on the right or the left.
inline std::string PadRight(std::string_view text, std::size_t width) {
  std::string out = CutEnd(text, width);
  out.append(width - Columns(out), ' ');
  return out;
}
inline std::string PadLeft(std::string_view text, std::size_t width) {
  const std::string cut = CutEnd(text, width);
  std::string out(width - Columns(cut), ' ');
  out.append(cut);
  return out;
}

} // namespace zol::cli
