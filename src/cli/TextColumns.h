#pragma once
// Text measured and cut in terminal columns. Texts are UTF-8; one code point takes one column
// (the texts shown are English, port paths and identities; wide scripts are not measured apart).
// A text that has to be cut shows it with an ellipsis, so no word ends unseen.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The text in lines of at most `width` columns, broken at spaces; a word longer than a line is
// broken inside it. Nothing is cut off: the lines joined with spaces give the text again (runs of
// spaces count as one).
inline std::vector<std::string> WrapWords(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  std::string line;
  std::size_t lineColumns = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end;
    while (!word.empty()) {
      const std::size_t wordColumns = Columns(word);
      if (lineColumns != 0 && lineColumns + 1 + wordColumns <= width) {
        line.append(" ").append(word);
        lineColumns += 1 + wordColumns;
        break;
      }
      if (lineColumns != 0) lines.push_back(std::exchange(line, {}));
      lineColumns = 0;
      if (wordColumns <= width) {
        line.assign(word);
        lineColumns = wordColumns;
        break;
      }
      // A word wider than a line: as much of it as fits, the rest on the next.
      const std::size_t split = ByteOffset(word, width);
      lines.emplace_back(word.substr(0, split));
      word.remove_prefix(split);
    }
  }
  if (lineColumns != 0) lines.push_back(std::move(line));
  return lines;
}

} // namespace zol::cli
