#pragma once
// Reading the simulator's frame trace ("H> 78 09 ..." / "S> ..." lines) and picking out the WLAN
// programming commands the host sent.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zol::test {

struct TraceFrame {
  bool fromHost = false;
  std::vector<std::uint8_t> bytes;
};

std::vector<TraceFrame> ReadTrace(const std::filesystem::path& file);
std::vector<std::uint8_t> ParseHex(const std::string& text); // "78 09 00" -> bytes

// Offsets of the data commands (long frame 0x78 with KE command 0x0E) the host sent, in order.
std::vector<std::uint32_t> DataOffsets(const std::vector<TraceFrame>& trace);
// Host frames equal to bytes.
std::size_t CountHostFrames(const std::vector<TraceFrame>& trace, const std::vector<std::uint8_t>& bytes);

} // namespace zol::test
