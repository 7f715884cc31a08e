#pragma once
// SLIP framing (RFC 1055) of the DFU requests and responses. Encoding is a pure function; the
// decoder is a small state machine that is fed one byte at a time and has no I/O of its own.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zoldfu {

struct SlipCodec {
  static constexpr std::uint8_t cEnd = 0xC0;
  static constexpr std::uint8_t cEsc = 0xDB;
  static constexpr std::uint8_t cEscEnd = 0xDC;
  static constexpr std::uint8_t cEscEsc = 0xDD;

  // Escapes END and ESC and appends one END byte. No END byte is put in front of the frame.
  static std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> frame);
};

class SlipDecoder {
public:
  enum class State { Decoding, EscapeReceived, ClearingInvalidFrame };

  // Feeds one byte. Returns the decoded frame when this byte was the END of a valid frame.
  // A frame with an invalid escape sequence is dropped up to its END; decoding then starts afresh
  // with the following byte, without returning anything for the dropped frame.
  std::optional<std::vector<std::uint8_t>> Feed(std::uint8_t byte);

  State CurrentState() const { return state_; }
  void Reset();

private:
  State state_ = State::Decoding;
  std::vector<std::uint8_t> buffer_;
};

} // namespace zoldfu
