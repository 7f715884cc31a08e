/*
 * Turns a byte frame into its escaped, END-terminated form and back again. The decoder keeps its
 * state and the partial frame between calls, so one SlipDecoder must be fed a single stream, in
 * order.
 */
#include "dfu_tool/SlipCodec.h"

namespace zoldfu {

std::vector<std::uint8_t> SlipCodec::Encode(std::span<const std::uint8_t> frame) {
  std::vector<std::uint8_t> out;
  // Worst case: every byte is escaped to two, plus the closing END. For example, C0 01 becomes DB
  // DC 01 C0.
  out.reserve(frame.size() * 2 + 1);
  for (const std::uint8_t byte : frame) {
    if (byte == cEnd) {
      out.push_back(cEsc);
      out.push_back(cEscEnd);
    } else if (byte == cEsc) {
      out.push_back(cEsc);
      out.push_back(cEscEsc);
    } else {
      out.push_back(byte);
    }
  }
  out.push_back(cEnd);
  return out;
}

std::optional<std::vector<std::uint8_t>> SlipDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
  case State::Decoding:
    if (byte == SlipCodec::cEnd) {
      std::vector<std::uint8_t> frame;
      // The swap also leaves buffer_ empty for the next frame. An END with nothing before it
      // returns an empty frame, not nullopt.
      frame.swap(buffer_);
      return frame;
    }
    if (byte == SlipCodec::cEsc) {
      state_ = State::EscapeReceived;
    } else {
      buffer_.push_back(byte);
    }
    break;
  case State::EscapeReceived:
    if (byte == SlipCodec::cEscEnd) {
      buffer_.push_back(SlipCodec::cEnd);
      state_ = State::Decoding;
    } else if (byte == SlipCodec::cEscEsc) {
      buffer_.push_back(SlipCodec::cEsc);
      state_ = State::Decoding;
    } else {
      state_ = State::ClearingInvalidFrame;
    }
    break;
  case State::ClearingInvalidFrame:
    if (byte == SlipCodec::cEnd) {
      buffer_.clear();
      state_ = State::Decoding;
    }
    break;
  }
  return std::nullopt;
}

void SlipDecoder::Reset() {
  state_ = State::Decoding;
  buffer_.clear();
}

} // namespace zoldfu
