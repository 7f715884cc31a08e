// Reading one value from the Qt settings store's INI format. The rules follow what the store itself
// does with a file (checked against it case by case): line splitting with quotes, comments and
// continued lines first, then sections, then the key's escapes, then the value's quotes and escapes,
// and last the "@" forms of typed values.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Utf8.h"
#include "settings/SettingValue.h"

namespace zol {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- UTF-8 and UTF-16 -------------------------------------------------------------------------

// A lone surrogate becomes U+FFFD, as the settings store reads it.
std::string ToUtf8(const std::u16string& in) { return platform::Utf8FromUtf16Replacing(in); }

// The low byte of every unit (characters above U+00FF become '?').
std::string ToLatin1(std::u16string_view in) {
  std::string out;
  for (const char16_t c : in) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return out;
}

// ---- lines --------------------------------------------------------------------------------------

struct IniLine {
  std::size_t start = 0;
  std::size_t length = 0;
  std::optional<std::size_t> equals; // the first '=' outside double quotes
};

// The next logical line from pos. Leading blanks are skipped. A line ends at a line break or a ';'
// outside double quotes (a quoted text may span line breaks); a backslash takes the next character
// with it, so a backslash at the end of a line continues it. A ';' at the start of a line makes the
// rest of that line a comment. None at the end of the content.
std::optional<IniLine> NextLine(std::string_view data, std::size_t& pos) {
  const std::size_t n = data.size();
  std::size_t start = pos;
  while (start < n && IsSpace(data[start])) ++start;
  IniLine line;
  bool inQuotes = false;
  std::size_t i = start;
  while (i < n) {
    const char ch = data[i++];
    if (ch == '=') {
      if (!inQuotes && !line.equals) line.equals = i - 1;
    } else if (ch == '\n' || ch == '\r') {
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        --i;
        break;
      }
    } else if (ch == '\\') {
      if (i < n) {
        const char escaped = data[i++];
        // A continued line may end with any of the line break pairs.
        if (i < n && ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n'))) ++i;
      }
    } else if (ch == '"') {
      inQuotes = !inQuotes;
    } else if (ch == ';') {
      if (i == start + 1) {
        while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < n && IsSpace(data[i])) ++i;
        start = i;
      } else if (!inQuotes) {
        --i;
        break;
      }
    }
  }
  pos = i;
  if (i == start) return std::nullopt;
  line.start = start;
  line.length = i - start;
  return line;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// ---- keys and values ----------------------------------------------------------------------------

// A key with its escapes resolved: "%XX" and "%UXXXX" give the character with that hexadecimal
// code, a backslash is the separator of key levels ('/'). Other bytes stay as they are.
std::u16string UnescapeKey(std::string_view key) {
  std::u16string out;
  std::size_t i = 0;
  while (i < key.size()) {
    const char ch = key[i];
    if (ch == '\\') {
      out.push_back(u'/');
      ++i;
      continue;
    }
    if (ch != '%' || i + 1 == key.size()) {
      out.push_back(static_cast<unsigned char>(ch));
      ++i;
      continue;
    }
    std::size_t first = i + 1;
    std::size_t digits = 2;
    if (key[first] == 'U') {
      ++first;
      digits = 4;
    }
    bool ok = first + digits <= key.size();
    char16_t code = 0;
    for (std::size_t d = 0; ok && d < digits; ++d) {
      const int v = HexDigit(key[first + d]);
      ok = v >= 0;
      code = static_cast<char16_t>((code << 4) | (v & 0xF));
    }
    if (!ok) {
      out.push_back(u'%');
      ++i;
      continue;
    }
    out.push_back(code);
    i = first + digits;
  }
  return out;
}

// Drops blanks at the end of a value, but not those at or before keep (produced by escapes).
void ChopTrailingBlanks(std::u16string& s, std::size_t keep) {
  while (s.size() > keep && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
}

struct RawValue {
  std::u16string text;
  bool isList = false;
};

// A value's text with quotes and escapes resolved. Outside double quotes, blanks around the value
// are dropped and a ',' separates the items of a list; escapes: \a \b \f \n \r \t \v \" \' \? \\,
// \x followed by hexadecimal digits and \ followed by octal digits (as many as follow, kept to
// 16 bits); a backslash before a line break continues the line; before any other character both
// are dropped.
RawValue UnescapeValue(std::string_view s) {
  RawValue result;
  std::u16string current;
  bool inQuotes = false;
  bool quoted = false;
  std::size_t keep = 0;
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    keep = current.size();
  };
  skipBlanks();
  while (i < s.size()) {
    const char ch = s[i];
    if (ch == '\\') {
      ++i;
      if (i >= s.size()) break;
      const char e = s[i++];
      static constexpr std::string_view from = "abfnrtv\"?'\\";
      static constexpr std::u16string_view to = u"\a\b\f\n\r\t\v\"?'\\";
      if (const auto k = from.find(e); k != std::string_view::npos) {
        current.push_back(to[k]);
      } else if (e == 'x' && i < s.size() && HexDigit(s[i]) >= 0) {
        char16_t v = 0;
        while (i < s.size() && HexDigit(s[i]) >= 0) v = static_cast<char16_t>((v << 4) | HexDigit(s[i++]));
        current.push_back(v);
      } else if (e >= '0' && e <= '7') {
        auto v = static_cast<char16_t>(e - '0');
        while (i < s.size() && s[i] >= '0' && s[i] <= '7') v = static_cast<char16_t>((v << 3) | (s[i++] - '0'));
        current.push_back(v);
      } else if (e == '\n' || e == '\r') {
        if (i < s.size() && (s[i] == '\n' || s[i] == '\r') && s[i] != e) ++i;
      }
      keep = current.size();
    } else if (ch == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) skipBlanks();
    } else if (ch == ',' && !inQuotes) {
      if (!quoted) ChopTrailingBlanks(current, keep);
      result.isList = true;
      current.clear();
      quoted = false;
      ++i;
      skipBlanks();
    } else {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != '\\' && s[j] != '"' && s[j] != ',') ++j;
      current += platform::Utf16FromUtf8Replacing(s.substr(i, j - i));
      i = j;
    }
  }
  if (!quoted) ChopTrailingBlanks(current, keep);
  if (!result.isList) result.text = std::move(current);
  return result;
}

// ---- serialised values ("@Variant(..)") ---------------------------------------------------------

// Reads big-endian numbers from the bytes of a serialised value.
class BigEndianReader {
public:
  explicit BigEndianReader(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> Read(std::size_t size) {
    if (bytes_.size() - pos_ < size) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < size; ++k) v = (v << 8) | static_cast<unsigned char>(bytes_[pos_++]);
    return v;
  }
  std::optional<std::string_view> Take(std::size_t size) {
    if (bytes_.size() - pos_ < size) return std::nullopt;
    const std::string_view part = bytes_.substr(pos_, size);
    pos_ += size;
    return part;
  }

private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// A value serialised in the settings store's stream format: a 32-bit type number and the value.
// Integers and texts are understood, anything else is Other. A value cut short reads as 0 or an
// empty text, and without a whole type number there is no value at all, as with the store.
std::optional<SettingValue> FromSerialised(std::string_view bytes) {
  constexpr std::uint64_t cInt = 2, cUInt = 3, cLongLong = 4, cULongLong = 5, cString = 10, cByteArray = 12;
  constexpr std::uint64_t cNull = 0xFFFFFFFF;
  BigEndianReader in(bytes);
  const auto type = in.Read(4);
  if (!type) return std::nullopt;
  switch (*type) {
  case cInt:
    return SettingValue::Integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(in.Read(4).value_or(0))));
  case cUInt:
    return SettingValue::Integer(static_cast<std::int64_t>(in.Read(4).value_or(0)));
  case cLongLong:
    return SettingValue::Integer(static_cast<std::int64_t>(in.Read(8).value_or(0)));
  case cULongLong: {
    const std::uint64_t v = in.Read(8).value_or(0);
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return SettingValue{}; // can never equal a code
    return SettingValue::Integer(static_cast<std::int64_t>(v));
  }
  case cString: {
    const auto size = in.Read(4);
    if (!size || *size == cNull) return SettingValue::Text({});
    const auto units = in.Take(*size & ~std::uint64_t{1});
    if (!units) return SettingValue::Text({});
    std::u16string text;
    for (std::size_t k = 0; k + 1 < units->size(); k += 2)
      text.push_back(static_cast<char16_t>((static_cast<unsigned char>((*units)[k]) << 8) |
                                           static_cast<unsigned char>((*units)[k + 1])));
    return SettingValue::Text(ToUtf8(text));
  }
  case cByteArray: {
    const auto size = in.Read(4);
    if (!size || *size == cNull) return SettingValue::Text({});
    const auto data = in.Take(*size);
    return SettingValue::Text(data ? std::string(*data) : std::string());
  }
  default:
    return SettingValue{};
  }
}

bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

} // namespace

std::optional<SettingValue> SettingFromText(const std::u16string& text) {
  const std::u16string_view s = text;
  if (!s.empty() && s.front() == u'@') {
    if (s.back() == u')') {
      const auto inner = [&](std::size_t prefix) { return s.substr(prefix, s.size() - prefix - 1); };
      if (StartsWith(s, u"@ByteArray(")) return SettingValue::Text(ToLatin1(inner(11)));
      if (StartsWith(s, u"@String(")) return SettingValue::Text(ToUtf8(std::u16string(inner(8))));
      if (StartsWith(s, u"@Variant(")) return FromSerialised(ToLatin1(inner(9)));
      if (StartsWith(s, u"@DateTime(") || StartsWith(s, u"@Rect(") || StartsWith(s, u"@Size(") ||
          StartsWith(s, u"@Point("))
        return SettingValue{};
      if (s == u"@Invalid()") return std::nullopt;
    }
    if (StartsWith(s, u"@@")) return SettingValue::Text(ToUtf8(std::u16string(s.substr(1))));
  }
  return SettingValue::Text(ToUtf8(text));
}

std::optional<SettingValue> IniGeneralValue(std::string_view content, std::string_view key) {
  std::u16string wanted;
  wanted += platform::Utf16FromUtf8Replacing(key);
  std::size_t pos = 0;
  if (content.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  bool inGeneral = true; // keys before any section belong to [General]
  std::optional<SettingValue> found;
  while (const auto line = NextLine(content, pos)) {
    const std::string_view text = content.substr(line->start, line->length);
    if (text.front() == '[') {
      std::string_view name = text.substr(1);
      if (const auto close = name.find(']'); close != std::string_view::npos) name = name.substr(0, close);
      inGeneral = EqualsNoCase(TrimSpace(name), "general");
      continue;
    }
    if (!inGeneral || !line->equals) continue;
    std::string_view rawKey = content.substr(line->start, *line->equals - line->start);
    while (!rawKey.empty() && (rawKey.back() == ' ' || rawKey.back() == '\t')) rawKey.remove_suffix(1);
    if (UnescapeKey(rawKey) != wanted) continue;
    const std::size_t valueStart = *line->equals + 1;
    const RawValue raw = UnescapeValue(content.substr(valueStart, line->start + line->length - valueStart));
    // The last occurrence wins, also when it holds no value.
    found = raw.isList ? std::optional<SettingValue>(SettingValue{}) : SettingFromText(raw.text);
  }
  return found;
}

std::optional<std::filesystem::path> SettingsFilePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg == '/') return std::filesystem::path(xdg) / "Quendaro" / "Zol.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".config" / "Quendaro" / "Zol.conf";
  return std::nullopt;
}

} // namespace zol
