/*
 * Routes std::cout and std::cerr through a UTF-16 console writer for the lifetime of a
 * ConsoleStreams object. On Windows the constructor swaps the buffer of each stream that is a real
 * console; pipes and files keep theirs. The destructor puts the old buffers back. On other systems
 * nothing is swapped.
 */
#include "platform/ConsoleStreams.h"

#include <iostream>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#endif

namespace zol::platform {

#ifdef _WIN32

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The whole text, in pieces of a size every console takes; a surrogate pair is never cut.
bool WriteConsoleText(HANDLE console, std::u16string_view text) {
  constexpr std::size_t cPiece = 8192;
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), cPiece);
    // If unit 8191 is the first half of a pair, 8191 units are sent and the pair opens the next
    // piece.
    if (size < text.size() && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
    DWORD written = 0;
    if (WriteConsoleW(console, reinterpret_cast<const wchar_t*>(text.data()), static_cast<DWORD>(size), &written,
                      nullptr) == 0 ||
        written == 0)
      return false;
    // A console may take fewer units than offered; the loop goes on after those written.
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
  return true;
}

} // namespace

ConsoleStreams::ConsoleStreams() {
  const std::pair<std::ostream*, DWORD> streams[] = {{&std::cout, STD_OUTPUT_HANDLE}, {&std::cerr, STD_ERROR_HANDLE}};
  for (const auto& [stream, which] : streams) {
    const HANDLE console = GetStdHandle(which);
    DWORD mode = 0;
    if (console == nullptr || console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) continue;
    // Text already pending must leave through the old buffer to keep its order.
    stream->flush();
    auto buffer = std::make_unique<ConsoleStreamBuf>(
        [console](std::u16string_view text) { return WriteConsoleText(console, text); });
    std::streambuf* previous = stream->rdbuf(buffer.get());
    redirects_.push_back({stream, previous, std::move(buffer)});
  }
}

ConsoleStreams::~ConsoleStreams() {
  for (auto it = redirects_.rbegin(); it != redirects_.rend(); ++it) {
    // Flushed while the console buffer is still attached, otherwise its pending text would miss
    // this flush.
    it->stream->flush();
    it->stream->rdbuf(it->previous);
    it->buffer->Close();
  }
}

#else

ConsoleStreams::ConsoleStreams() = default;
ConsoleStreams::~ConsoleStreams() = default;

#endif

} // namespace zol::platform
