#include "dfu_tool/WideText.h"

#include <fmt/format.h>

#include <cstdint>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#endif

namespace zoldfu {

namespace {

[[noreturn]] void Fail(std::string_view what, std::size_t offset) {
  throw TextError(fmt::format("{} at offset {}", what, offset));
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

} // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80U) {
      out.push_back(static_cast<char16_t>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if ((lead & 0xE0U) == 0xC0U) {
      length = 2;
      code = lead & 0x1FU;
      least = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
      length = 3;
      code = lead & 0x0FU;
      least = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
      length = 4;
      code = lead & 0x07U;
      least = 0x10000;
    } else {
      Fail(fmt::format("invalid UTF-8 byte 0x{:02X}", lead), i);
    }
    if (text.size() - i < length) {
      Fail("cut-off UTF-8 sequence", i);
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if (!IsContinuation(byte)) {
        Fail("cut-off UTF-8 sequence", i);
      }
      code = (code << 6U) | (byte & 0x3FU);
    }
    if (code < least) {
      Fail("overlong UTF-8 sequence", i);
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
      Fail("UTF-8 encoded surrogate", i);
    }
    if (code > 0x10FFFF) {
      Fail("UTF-8 value above U+10FFFF", i);
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800U + (code >> 10U)));
      out.push_back(static_cast<char16_t>(0xDC00U + (code & 0x3FFU)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        Fail("lone UTF-16 high surrogate", i);
      }
      code = 0x10000 + ((code - 0xD800) << 10U) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      Fail("lone UTF-16 low surrogate", i);
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0U | (code >> 6U)));
      out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0U | (code >> 12U)));
      out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
      out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    } else {
      out.push_back(static_cast<char>(0xF0U | (code >> 18U)));
      out.push_back(static_cast<char>(0x80U | ((code >> 12U) & 0x3FU)));
      out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
      out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    }
  }
  return out;
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide strings are UTF-16");

std::wstring WideFromUtf8(std::string_view text) {
  const std::u16string units = Utf16FromUtf8(text);
  return std::wstring(units.begin(), units.end());
}

std::string Utf8FromWide(std::wstring_view text) {
  const std::u16string units(text.begin(), text.end());
  return Utf8FromUtf16(units);
}

std::filesystem::path PathFromUtf8(std::string_view name) { return std::filesystem::path(WideFromUtf8(name)); }

std::string Utf8FromPath(const std::filesystem::path& path) { return Utf8FromWide(path.native()); }

std::string SystemErrorText(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
  std::wstring_view text = length != 0 && buffer != nullptr ? std::wstring_view(buffer, length) : std::wstring_view();
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  if (text.empty()) {
    return fmt::format("Windows error {}", error);
  }
  try {
    return Utf8FromWide(text);
  } catch (const TextError&) {
    return fmt::format("Windows error {}", error);
  }
}
#else
std::filesystem::path PathFromUtf8(std::string_view name) { return std::filesystem::path(std::string(name)); }

std::string Utf8FromPath(const std::filesystem::path& path) { return path.native(); }
#endif

} // namespace zoldfu
