#include "comm/SharedOptions.h"

namespace zol {

namespace {
// One lock for both text queues: the worker appends and then posts, the front end takes the oldest
// text per notification; a single lock keeps that hand-over simple for both slots.
std::mutex gTextQueueMutex;
} // namespace

void TextQueue::Append(std::string text) {
  std::lock_guard lock(gTextQueueMutex);
  items_.push_back(std::move(text));
}

std::optional<std::string> TextQueue::TakeOldest() {
  std::lock_guard lock(gTextQueueMutex);
  if (items_.empty()) return std::nullopt;
  std::string text = std::move(items_.front());
  items_.pop_front();
  return text;
}

void TextQueue::Clear() {
  std::lock_guard lock(gTextQueueMutex);
  items_.clear();
}

std::size_t TextQueue::Size() const {
  std::lock_guard lock(gTextQueueMutex);
  return items_.size();
}

TCommThreadClass gCommThreadClass = nullptr;
std::atomic<std::int32_t> giFirmwareIndex{-1};
std::atomic<bool> gbCompareClass{true};
std::atomic<bool> gbReadInfoOnly{false};
std::atomic<bool> gbCancel{false};
TextQueue gsReportText;
TextQueue gsUnitInfoText;

} // namespace zol
