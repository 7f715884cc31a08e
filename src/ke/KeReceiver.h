#pragma once
// KeReceiver: the receive side of the KE link as a decoder without I/O. Bytes of the line go in, in
// chunks of any size; complete frames whose checksum matches come out, or the failure that stops the
// stream. It knows no port, clock or cancel flag: the link (KeLink.cpp) reads the port, feeds what it
// read and turns a failure into the worker's error code.
//
// How a stream is cut into frames (ke/KeFrame.h): the first two bytes give the type and, for a short
// frame, the payload length; a long frame's length takes a third byte. Once the header is complete
// the frame's length is known and its remaining bytes are collected; the complete frame is checked.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zol {

// The receive area: the longest frame taken in is a long frame of 1496 payload bytes.
inline constexpr std::size_t cKeRxCapacity = 1501;

enum class KeRxFault {
  None,
  Checksum, // a complete frame whose checksum does not match
  Format,   // a header that announces a frame longer than the receive area
};

struct KeRxResult {
  std::vector<std::vector<std::uint8_t>> frames; // complete, checked frames in the order they arrived
  KeRxFault fault = KeRxFault::None;             // not None: the stream stopped at a failed frame
};

class KeReceiver {
public:
  // Takes the bytes in order and returns the frames they complete. Bytes that begin a frame are held
  // until it is complete. At a failure Feed stops: the failed frame's bytes stay held, the bytes after
  // it are not taken, and every later Feed returns the same failure and takes nothing until Reset.
  KeRxResult Feed(std::span<const std::uint8_t> bytes);
  // Drops the frame in progress and any failure: the next byte begins a frame.
  void Reset();

  // Bytes of the frame in progress held so far (after a failure: those of the failed frame).
  std::size_t Held() const { return held_; }
  std::span<const std::uint8_t> HeldBytes() const { return {area_.data(), held_}; }
  // The frame in progress has a complete header, so its length is known.
  bool LengthKnown() const { return frameLength_ != 0; }
  // Total length and payload length of the frame in progress; 0 while its header is incomplete.
  std::size_t FrameLength() const { return frameLength_; }
  std::size_t PayloadLength() const;
  // How many bytes finish the current step: 2 (or 1) for the first two header bytes, 1 for a long
  // frame's third header byte, then the rest of the frame. Never more than the frame needs, so a
  // reader that asks for exactly this many takes no byte of the next frame. 0 after a failure.
  std::size_t Wanted() const;
  KeRxFault Fault() const { return fault_; }

private:
  std::array<std::uint8_t, cKeRxCapacity> area_{};
  std::size_t held_ = 0;
  std::size_t frameLength_ = 0; // 0 until the header is complete
  KeRxFault fault_ = KeRxFault::None;
};

} // namespace zol
