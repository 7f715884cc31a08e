#include "dfu_tool/ProgressBar.h"

#include "dfu_tool/Console.h"

#include <fmt/format.h>

namespace zoldfu {

namespace {

constexpr std::size_t cBarWidth = 36;
constexpr std::chrono::milliseconds cQuietStart{500};

} // namespace

ProgressBar::ProgressBar(std::uint64_t length, bool terminal)
    : length_(length), terminal_(terminal), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() = default;

void ProgressBar::Start() {
  if (!terminal_) {
    PrintLine(fmt::format("{}/{}", position_, length_));
  }
}

void ProgressBar::Update(std::uint64_t bytes) {
  position_ += bytes;
  if (terminal_) {
    Draw();
  } else {
    PrintLine(fmt::format("{}/{}", position_, length_));
  }
}

void ProgressBar::Finish() {
  if (finished_) {
    return;
  }
  finished_ = true;
  if (terminal_ && drawnWidth_ > 0) {
    Draw();
    PrintRaw("\r\n");
  }
}

std::string ProgressBar::Render(std::uint64_t position, std::uint64_t length, std::chrono::duration<double> elapsed) {
  const double fraction =
      length == 0 ? 1.0 : std::min(1.0, static_cast<double>(position) / static_cast<double>(length));
  const auto filled = static_cast<std::size_t>(fraction * cBarWidth);
  std::string text;
  text.reserve(cBarWidth + 2);
  text += '[';
  text.append(filled, '#');
  text.append(cBarWidth - filled, '-');
  text += ']';
  text += fmt::format("  {:3d}%", static_cast<int>(fraction * 100.0));
  if (position > 0 && position < length) {
    const auto remaining = static_cast<long long>(elapsed.count() * static_cast<double>(length - position) /
                                                  static_cast<double>(position));
    text += fmt::format("  {:02d}:{:02d}:{:02d}", remaining / 3600, (remaining / 60) % 60, remaining % 60);
  }
  return text;
}

void ProgressBar::Draw() {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  if (elapsed < cQuietStart) {
    return;
  }
  std::string text = Render(position_, length_, elapsed);
  const std::size_t width = text.size();
  if (width < drawnWidth_) {
    text.append(drawnWidth_ - width, ' ');
  }
  drawnWidth_ = std::max(drawnWidth_, width);
  PrintRaw("\r" + text);
}

} // namespace zoldfu
