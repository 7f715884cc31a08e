/*
 * Writes frames to a trace file as hex text and cuts a SLIP byte stream into decoded frames. A
 * writer built without a path has no file and drops its lines.
 */
#include "sim/Trace.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zolsim {

TraceWriter::TraceWriter(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
  if (!file_) throw std::runtime_error("cannot open trace file " + path + ": " + std::strerror(errno));
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char cDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) s.push_back(' ');
    s.push_back(cDigits[bytes[i] >> 4]);
    s.push_back(cDigits[bytes[i] & 0x0F]);
  }
  return s;
}

void TraceWriter::Line(const char* prefix, std::span<const std::uint8_t> frame) {
  if (!file_) return;
  const std::string line = prefix + HexBytes(frame) + "\n";
  std::fwrite(line.data(), 1, line.size(), file_.get());
  std::fflush(file_.get());
}

// escape_ and frame_ carry over between calls, so a frame or an escape pair may be split across
// chunks. The bytes C0 01 DB DC C0 give one frame, 01 C0.
void SlipSplitter::Feed(std::span<const std::uint8_t> bytes, std::vector<std::vector<std::uint8_t>>& frames) {
  constexpr std::uint8_t cEnd = 0xC0;
  constexpr std::uint8_t cEsc = 0xDB;
  for (std::uint8_t b : bytes) {
    if (escape_) {
      escape_ = false;
      frame_.push_back(b == 0xDC ? cEnd : b == 0xDD ? cEsc : b);
      continue;
    }
    if (b == cEsc) {
      escape_ = true;
    } else if (b == cEnd) {
      // An END with nothing before it, as at the start of a frame, yields no empty frame.
      if (!frame_.empty()) frames.push_back(std::move(frame_));
      frame_.clear();
    } else {
      frame_.push_back(b);
    }
  }
}

} // namespace zolsim
