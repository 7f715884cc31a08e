#include "platform/TextEscape.h"

#include "platform/Utf8.h"

namespace zol::platform {

namespace {

constexpr char cHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, const char* prefix, unsigned char byte) {
  out += prefix;
  out += cHex[byte >> 4];
  out += cHex[byte & 0xF];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (c < 0x20 || c == 0x7F) AppendHexByte(out, "\\x", c);
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    const auto character = Utf8CharAt(text, i);
    if (!character) {
      AppendHexByte(out, "\\x", c); // one byte of it; what follows is looked at afresh
      ++i;
      continue;
    }
    // U+0080..U+009F: some terminals act on these as they do on ESC sequences.
    if (character->value <= 0x9F) AppendHexByte(out, "\\u00", static_cast<unsigned char>(character->value));
    else out.append(text.substr(i, character->length));
    i += character->length;
  }
  return out;
}

std::string EscapeForRecord(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (const auto character = Utf8CharAt(text, i)) {
      out.append(text.substr(i, character->length));
      i += character->length;
    } else {
      AppendHexByte(out, "\\x", c);
      ++i;
    }
  }
  return out;
}

std::string UnescapeRecord(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    if (text[i + 1] == 'x' && i + 3 < text.size() && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 2]) << 4 | HexValue(text[i + 3]));
      i += 3;
      continue;
    }
    out += text[i];
  }
  return out;
}

} // namespace zol::platform
