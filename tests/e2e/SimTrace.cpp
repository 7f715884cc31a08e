/*
 * Turns the simulator's text trace into frames and filters those the host sent, so that a test can
 * check what went over the line. ReadTrace decodes each line through ParseHex, and the two query
 * functions work on its result.
 */
#include "e2e/SimTrace.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace zol::test {

std::vector<std::uint8_t> ParseHex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(text);
  std::string token;
  while (in >> token) bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
  return bytes;
}

std::vector<TraceFrame> ReadTrace(const std::filesystem::path& file) {
  std::vector<TraceFrame> frames;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The length test comes first so that both prefix characters can be read; other lines are
    // skipped.
    if (line.size() < 3 || line[1] != '>' || (line[0] != 'H' && line[0] != 'S')) continue;
    frames.push_back({line[0] == 'H', ParseHex(line.substr(2))});
  }
  return frames;
}

std::vector<std::uint32_t> DataOffsets(const std::vector<TraceFrame>& trace) {
  std::vector<std::uint32_t> offsets;
  for (const auto& f : trace) {
    if (!f.fromHost || f.bytes.size() < 9 || f.bytes[0] != 0x78 || f.bytes[3] != 0x0E) continue;
    // The offset is stored lowest byte first: 00 10 00 00 gives 4096. The size check above keeps
    // these indexes in range.
    offsets.push_back(static_cast<std::uint32_t>(f.bytes[4]) | static_cast<std::uint32_t>(f.bytes[5]) << 8 |
                      static_cast<std::uint32_t>(f.bytes[6]) << 16 | static_cast<std::uint32_t>(f.bytes[7]) << 24);
  }
  return offsets;
}

std::size_t CountHostFrames(const std::vector<TraceFrame>& trace, const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::size_t>(
      std::count_if(trace.begin(), trace.end(), [&](const TraceFrame& f) { return f.fromHost && f.bytes == bytes; }));
}

} // namespace zol::test
