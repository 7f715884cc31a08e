#include "dfu_tool_runner/ParseProgress.h"

#include <limits>

namespace zol {
namespace {

constexpr char cDelimiter = '/';
constexpr char cQuote = '"';

bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= ' ';
}

// A quoted field: runs to the closing quote; a doubled quote inside stands for one quote. An
// unterminated quote takes the rest of the line.
std::string TakeQuoted(std::string_view line, std::size_t& p) {
  std::string field;
  ++p; // opening quote
  while (p < line.size()) {
    if (line[p] == cQuote) {
      if (p + 1 < line.size() && line[p + 1] == cQuote) {
        field += cQuote;
        p += 2;
        continue;
      }
      ++p; // closing quote
      break;
    }
    field += line[p++];
  }
  return field;
}

bool HexDigit(char c, std::uint32_t& v) {
  if (c >= '0' && c <= '9') v = static_cast<std::uint32_t>(c - '0');
  else if (c >= 'a' && c <= 'f') v = static_cast<std::uint32_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = static_cast<std::uint32_t>(c - 'A' + 10);
  else return false;
  return true;
}

} // namespace

std::vector<std::string> SplitProgressFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t p = 0;
  // A NUL ends the text, as it would in a C string.
  if (const auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  while (p < line.size() && IsBlank(line[p])) ++p;
  while (p < line.size()) {
    if (line[p] == cQuote) {
      fields.push_back(TakeQuoted(line, p));
    } else {
      const std::size_t start = p;
      while (p < line.size() && !IsBlank(line[p]) && line[p] != cDelimiter) ++p;
      fields.emplace_back(line.substr(start, p - start));
    }
    while (p < line.size() && IsBlank(line[p])) ++p;
    if (p < line.size() && line[p] == cDelimiter) {
      if (p + 1 == line.size()) fields.emplace_back(); // "12/": an empty last field
      ++p;
      while (p < line.size() && IsBlank(line[p])) ++p;
    }
  }
  return fields;
}

bool ParseInt32(std::string_view text, std::int32_t& value) {
  std::size_t p = 0;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  bool hex = false;
  if (p < text.size() && text[p] == '$') {
    hex = true;
    ++p;
  } else if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X')) {
    hex = true;
    p += 2;
  }
  if (p >= text.size()) return false;

  if (hex) {
    // Up to 32 bits; the bit pattern is taken as a signed number.
    std::uint32_t acc = 0;
    for (; p < text.size(); ++p) {
      std::uint32_t d = 0;
      if (!HexDigit(text[p], d) || acc > 0x0FFFFFFFu) return false;
      acc = (acc << 4) | d;
    }
    auto v = static_cast<std::int32_t>(acc);
    value = negative ? static_cast<std::int32_t>(0u - acc) : v;
    return true;
  }

  std::int64_t acc = 0;
  for (; p < text.size(); ++p) {
    const char c = text[p];
    if (c < '0' || c > '9') return false;
    acc = acc * 10 + (c - '0');
    if (acc > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return false;
  }
  if (negative) acc = -acc;
  if (acc > std::numeric_limits<std::int32_t>::max() || acc < std::numeric_limits<std::int32_t>::min()) return false;
  value = static_cast<std::int32_t>(acc);
  return true;
}

bool ParseProgress(std::string_view line, std::int32_t& done, std::int32_t& total) {
  const auto fields = SplitProgressFields(line);
  if (fields.size() != 2) return false;
  std::int32_t d = 0;
  std::int32_t t = 0;
  if (!ParseInt32(fields[0], d) || !ParseInt32(fields[1], t)) return false;
  done = d;
  total = t;
  return true;
}

} // namespace zol
