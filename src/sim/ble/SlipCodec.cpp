/*
 * Encodes frames for the SLIP line and decodes them byte by byte. Push gathers unescaped bytes in
 * frame_ while encodedCount_ counts them as received; the END byte then decides between a frame, a
 * drop and nothing, and restarts the count.
 */
#include "sim/ble/SlipCodec.h"

namespace zolsim {

void SlipEncode(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out) {
  // Room for one escape per eight bytes plus END, so 16 bytes reserve 19; more escapes just make
  // the vector grow.
  out.reserve(out.size() + frame.size() + frame.size() / 8 + 1);
  for (std::uint8_t b : frame) {
    if (b == cSlipEnd) {
      out.push_back(cSlipEsc);
      out.push_back(cSlipEscEnd);
    } else if (b == cSlipEsc) {
      out.push_back(cSlipEsc);
      out.push_back(cSlipEscEsc);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(cSlipEnd);
}

void SlipDecoder::Reset() {
  state_ = State::Decoding;
  frame_.clear();
  encodedCount_ = 0;
  frameDone_ = false;
}

SlipDecoder::Event SlipDecoder::Push(std::uint8_t byte) {
  // Clearing waits for this call so that the caller can still read the finished frame after Push
  // returned.
  if (frameDone_) {
    frame_.clear();
    frameDone_ = false;
  }
  if (byte == cSlipEnd) {
    const State was = state_;
    const std::size_t encoded = encodedCount_ + 1; // with this END
    state_ = State::Decoding;
    encodedCount_ = 0;
    if (was != State::Decoding) {
      // A damaged escape, or the END right after an escape byte.
      frame_.clear();
      lastDropOversize_ = false;
      return Event::Dropped;
    }
    if (encoded == 1) return Event::None; // empty frame
    if (encoded > maxEncoded_) {
      frame_.clear();
      lastDropOversize_ = true;
      return Event::Dropped;
    }
    frameDone_ = true;
    return Event::Frame;
  }

  ++encodedCount_;
  // Once the frame cannot fit any more, stop collecting (bounded memory) but keep counting to END.
  const bool collecting = encodedCount_ < maxEncoded_;
  switch (state_) {
  case State::Decoding:
    if (byte == cSlipEsc) {
      state_ = State::Escape;
    } else if (collecting) {
      frame_.push_back(byte);
    }
    break;
  case State::Escape:
    if (byte == cSlipEscEnd || byte == cSlipEscEsc) {
      if (collecting) frame_.push_back(byte == cSlipEscEnd ? cSlipEnd : cSlipEsc);
      state_ = State::Decoding;
    } else {
      // Clearing ignores everything up to the next END, which reports the drop.
      state_ = State::Clearing;
      frame_.clear();
    }
    break;
  case State::Clearing:
    break;
  }
  return Event::None;
}

} // namespace zolsim
