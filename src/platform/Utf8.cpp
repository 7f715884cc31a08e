#include "platform/Utf8.h"

#include <cstdint>

namespace zol::platform {

namespace {

[[noreturn]] void Fail(const char* what, std::size_t offset) {
  throw TextConversionError(std::string(what) + " at offset " + std::to_string(offset));
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

namespace {

// One UTF-8 sequence: its value and the bytes it takes, or what is wrong with it and the bytes a
// forgiving reader skips (the lead byte and the continuation bytes that follow it).
struct Utf8Sequence {
  std::uint32_t value = 0;
  std::size_t length = 1;
  const char* error = nullptr; // null for a valid sequence
};

Utf8Sequence DecodeUtf8Sequence(std::string_view text, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1, nullptr};
  std::size_t length = 0;
  std::uint32_t cp = 0;
  std::uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return {0, 1, "invalid UTF-8 lead byte"};
  }
  std::size_t taken = 1;
  for (; taken < length && at + taken < text.size(); ++taken) {
    const auto b = static_cast<unsigned char>(text[at + taken]);
    if (!IsContinuation(b)) break;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (taken < length)
    return {0, taken, text.size() - at < length ? "truncated UTF-8 sequence" : "invalid UTF-8 sequence"};
  if (cp < min) return {0, length, "overlong UTF-8 sequence"};
  if (cp >= 0xD800 && cp <= 0xDFFF) return {0, length, "UTF-8 encoded surrogate"};
  if (cp > 0x10FFFF) return {0, length, "UTF-8 value beyond U+10FFFF"};
  return {cp, length, nullptr};
}

void AppendUtf16(std::u16string& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Malformed sequences either fail or become U+FFFD.
std::u16string Utf16FromUtf8Impl(std::string_view text, bool strict) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(text, i);
    if (sequence.error != nullptr && strict) Fail(sequence.error, i);
    AppendUtf16(out, sequence.error != nullptr ? 0xFFFDu : sequence.value);
    i += sequence.length;
  }
  return out;
}

} // namespace

std::optional<Utf8Char> Utf8CharAt(std::string_view text, std::size_t at) {
  const Utf8Sequence sequence = DecodeUtf8Sequence(text, at);
  if (sequence.error != nullptr) return std::nullopt;
  return Utf8Char{static_cast<char32_t>(sequence.value), sequence.length};
}

std::u16string Utf16FromUtf8(std::string_view text) { return Utf16FromUtf8Impl(text, true); }

std::u16string Utf16FromUtf8Replacing(std::string_view text) { return Utf16FromUtf8Impl(text, false); }

namespace {

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: 3 in the lead byte, 0x29 in the continuation byte.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Lone surrogates either fail or become U+FFFD.
std::string Utf8FromUtf16Impl(std::u16string_view text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    // A high surrogate counts only with a low one right after it; otherwise the next branch
    // handles it alone, and the following unit gets its own turn.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (strict) Fail(cp <= 0xDBFF ? "lone UTF-16 high surrogate" : "lone UTF-16 low surrogate", i);
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

} // namespace

std::string Utf8FromUtf16(std::u16string_view text) { return Utf8FromUtf16Impl(text, true); }

std::string Utf8FromUtf16Replacing(std::u16string_view text) { return Utf8FromUtf16Impl(text, false); }

#ifdef _WIN32
// The wide functions copy unit by unit, which keeps surrogate pairs intact only while both types
// have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring WideFromUtf8(std::string_view text) {
  const std::u16string u = Utf16FromUtf8(text);
  return std::wstring(u.begin(), u.end());
}

std::string Utf8FromWide(std::wstring_view text) {
  const std::u16string u(text.begin(), text.end());
  return Utf8FromUtf16(u);
}
#endif

} // namespace zol::platform
