#include "ke/KeReceiver.h"

#include <algorithm>

#include "ke/KeFrame.h"

namespace zol {

KeRxResult KeReceiver::Feed(std::span<const std::uint8_t> bytes) {
  KeRxResult result;
  while (fault_ == KeRxFault::None && !bytes.empty()) {
    const std::size_t take = std::min(Wanted(), bytes.size());
    std::copy_n(bytes.begin(), take, area_.begin() + static_cast<std::ptrdiff_t>(held_));
    held_ += take;
    bytes = bytes.subspan(take);

    if (!LengthKnown() && held_ >= 2 && held_ >= KeHeaderSize(area_[0])) {
      const std::size_t length = KeFrameLength(HeldBytes());
      // A long length field can announce up to 65535 payload bytes. No unit sends a frame that
      // does not fit the area, so such a header is corrupt: refused before any byte of it is held
      // beyond the header.
      if (length > area_.size()) {
        fault_ = KeRxFault::Format;
        break;
      }
      frameLength_ = length;
    }
    if (LengthKnown() && held_ == frameLength_) {
      if (!KeCheckFrame(HeldBytes())) {
        fault_ = KeRxFault::Checksum;
        break;
      }
      result.frames.emplace_back(area_.begin(), area_.begin() + static_cast<std::ptrdiff_t>(held_));
      held_ = 0;
      frameLength_ = 0;
    }
  }
  result.fault = fault_;
  return result;
}

void KeReceiver::Reset() {
  held_ = 0;
  frameLength_ = 0;
  fault_ = KeRxFault::None;
}

std::size_t KeReceiver::PayloadLength() const { return LengthKnown() ? KePayloadLength(HeldBytes()) : 0; }

std::size_t KeReceiver::Wanted() const {
  if (fault_ != KeRxFault::None) return 0;
  if (LengthKnown()) return frameLength_ - held_;
  if (held_ < 2) return 2 - held_;
  return 1; // the third header byte of a long frame
}

} // namespace zol
