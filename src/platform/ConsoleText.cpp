#include "platform/ConsoleText.h"

#include <algorithm>
#include <utility>

#include "platform/Utf8.h"

namespace zol::platform {

namespace {

constexpr char16_t cReplacement = u'\uFFFD';

// The length that a sequence starting with this byte claims; 1 for a byte that starts none.
std::size_t ClaimedLength(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  if (b >= 0xC0 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF7) return 4;
  return 1;
}

// Up to the start of a sequence at the end that still lacks bytes; all of it when there is none.
std::size_t CompleteLength(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue; // a continuation byte: its start lies further back
    return ClaimedLength(bytes[n - back]) > back ? n - back : n;
  }
  return n;
}

// The strict conversion; where it refuses, sequence by sequence with U+FFFD for each byte that
// belongs to no valid sequence.
std::u16string Convert(std::string_view bytes) {
  try {
    return Utf16FromUtf8(bytes);
  } catch (const TextConversionError&) {
  }
  std::u16string text;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = std::min(ClaimedLength(bytes[i]), bytes.size() - i);
    try {
      text += Utf16FromUtf8(bytes.substr(i, length));
      i += length;
    } catch (const TextConversionError&) {
      text.push_back(cReplacement);
      ++i;
    }
  }
  return text;
}

} // namespace

std::u16string ConsoleTextDecoder::Decode(std::string_view bytes) {
  pending_.append(bytes);
  const std::size_t complete = CompleteLength(pending_);
  std::u16string text = Convert(std::string_view(pending_).substr(0, complete));
  pending_.erase(0, complete);
  return text;
}

std::u16string ConsoleTextDecoder::Finish() {
  std::u16string text = Convert(pending_);
  pending_.clear();
  return text;
}

namespace {
constexpr std::size_t cBufferSize = 1024;
}

ConsoleStreamBuf::ConsoleStreamBuf(Sink sink) : sink_(std::move(sink)) { buffered_.reserve(cBufferSize); }

ConsoleStreamBuf::~ConsoleStreamBuf() { Close(); }

bool ConsoleStreamBuf::Close() {
  if (closed_) return true;
  closed_ = true;
  bool ok = WriteBuffered();
  const std::u16string rest = decoder_.Finish();
  if (ok && !rest.empty()) ok = sink_(rest);
  return ok;
}

bool ConsoleStreamBuf::WriteBuffered() {
  const std::u16string text = decoder_.Decode(buffered_);
  buffered_.clear();
  return text.empty() || sink_(text);
}

ConsoleStreamBuf::int_type ConsoleStreamBuf::overflow(int_type ch) {
  if (closed_) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  buffered_.push_back(c);
  if ((c == '\n' || buffered_.size() >= cBufferSize) && !WriteBuffered()) return traits_type::eof();
  return ch;
}

std::streamsize ConsoleStreamBuf::xsputn(const char* text, std::streamsize size) {
  if (closed_ || size <= 0) return 0;
  const std::string_view bytes(text, static_cast<std::size_t>(size));
  buffered_.append(bytes);
  if ((bytes.find('\n') != std::string_view::npos || buffered_.size() >= cBufferSize) && !WriteBuffered()) return 0;
  return size;
}

int ConsoleStreamBuf::sync() {
  if (closed_) return 0;
  return WriteBuffered() ? 0 : -1;
}

} // namespace zol::platform
