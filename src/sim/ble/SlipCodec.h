#pragma once
// SLIP framing (RFC 1055) as the DFU line uses it: every frame ends with END, none starts with one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zolsim {

inline constexpr std::uint8_t cSlipEnd = 0xC0;
inline constexpr std::uint8_t cSlipEsc = 0xDB;
inline constexpr std::uint8_t cSlipEscEnd = 0xDC;
inline constexpr std::uint8_t cSlipEscEsc = 0xDD;

// Appends the escaped bytes of one frame and its END byte to out.
void SlipEncode(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out);

// Incremental decoder: feed bytes in any chunking, collect complete frames.
// A frame whose encoded form (END included) is longer than maxEncodedFrame, or that holds an escape
// byte followed by anything but ESC_END/ESC_ESC, is dropped up to the next END.
class SlipDecoder {
public:
  enum class Event { None, Frame, Dropped };

  explicit SlipDecoder(std::size_t maxEncodedFrame) : maxEncoded_(maxEncodedFrame) {}

  // Takes one byte. Frame: Frame() holds a complete, non-empty frame (valid until the next Push).
  // Dropped: a damaged or oversized frame ended here. Empty frames (END END) are ignored.
  Event Push(std::uint8_t byte);
  const std::vector<std::uint8_t>& Frame() const { return frame_; }
  // Why the last Dropped event happened.
  bool LastDropWasOversize() const { return lastDropOversize_; }

  void Reset();

private:
  enum class State { Decoding, Escape, Clearing };
  std::size_t maxEncoded_;
  State state_ = State::Decoding;
  std::vector<std::uint8_t> frame_;
  std::size_t encodedCount_ = 0; // bytes of the current frame seen so far, END excluded
  bool frameDone_ = false;       // frame_ was handed out; clear it on the next byte
  bool lastDropOversize_ = false;
};

} // namespace zolsim
