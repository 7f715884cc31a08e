#include "dfu_tool/SlipCodec.h"

namespace zoldfu {

std::vector<std::uint8_t> SlipCodec::Encode(std::span<const std::uint8_t> frame) {
  std::vector<std::uint8_t> out;
  out.reserve(frame.size() * 2 + 1);
  for (const std::uint8_t byte : frame) {
    if (byte == kEnd) {
      out.push_back(kEsc);
      out.push_back(kEscEnd);
    } else if (byte == kEsc) {
      out.push_back(kEsc);
      out.push_back(kEscEsc);
    } else {
      out.push_back(byte);
    }
  }
  out.push_back(kEnd);
  return out;
}

std::optional<std::vector<std::uint8_t>> SlipDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
  case State::Decoding:
    if (byte == SlipCodec::kEnd) {
      std::vector<std::uint8_t> frame;
      frame.swap(buffer_);
      return frame;
    }
    if (byte == SlipCodec::kEsc) {
      state_ = State::EscapeReceived;
    } else {
      buffer_.push_back(byte);
    }
    break;
  case State::EscapeReceived:
    if (byte == SlipCodec::kEscEnd) {
      buffer_.push_back(SlipCodec::kEnd);
      state_ = State::Decoding;
    } else if (byte == SlipCodec::kEscEsc) {
      buffer_.push_back(SlipCodec::kEsc);
      state_ = State::Decoding;
    } else {
      state_ = State::ClearingInvalidFrame;
    }
    break;
  case State::ClearingInvalidFrame:
    if (byte == SlipCodec::kEnd) {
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
