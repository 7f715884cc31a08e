#include "sim/AppImage.h"

#include "sim/Sha256.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zolsim {
namespace {

constexpr std::uint8_t cImageMagic = 0xE9;
constexpr std::uint32_t cDescMagic = 0xABCD5432;
constexpr std::size_t cHeaderSize = 24;
constexpr std::size_t cSegmentHeaderSize = 8;
constexpr std::size_t cDescVersionOffset = 16;
constexpr std::size_t cDescVersionSize = 32;
constexpr std::uint8_t cChecksumSeed = 0xEF;

// Reads four bytes, lowest first; the caller must have checked that at + 4 lies within the span.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

} // namespace

std::optional<std::uint16_t> ParseVersionText(const std::string& text) {
  const auto dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= text.size()) return std::nullopt;
  unsigned major = 0;
  unsigned minor = 0;
  const char* b = text.data();
  auto r1 = std::from_chars(b, b + dot, major);
  auto r2 = std::from_chars(b + dot + 1, b + text.size(), minor);
  if (r1.ec != std::errc() || r1.ptr != b + dot || r2.ec != std::errc() || r2.ptr != b + text.size())
    return std::nullopt;
  if (major > 255 || minor > 255) return std::nullopt;
  return static_cast<std::uint16_t>((major << 8) | minor);
}

AppImageInfo CheckAppImage(std::span<const std::uint8_t> image) {
  AppImageInfo info;
  if (image.size() < cHeaderSize || image[0] != cImageMagic) {
    info.error = "image header magic missing";
    return info;
  }
  const unsigned segments = image[1];
  const bool hasDigest = image[23] == 1;
  std::size_t pos = cHeaderSize;
  std::uint8_t checksum = cChecksumSeed;
  std::size_t firstSegment = 0;
  std::size_t firstSegmentLen = 0;
  for (unsigned i = 0; i < segments; ++i) {
    if (image.size() - pos < cSegmentHeaderSize) {
      info.error = "segment table runs past the end of the image";
      return info;
    }
    const std::uint32_t len = Le32(image, pos + 4);
    pos += cSegmentHeaderSize;
    if (len % 4 != 0 || len > image.size() - pos) {
      info.error = "segment " + std::to_string(i) + " has a bad length";
      return info;
    }
    if (i == 0) {
      firstSegment = pos;
      firstSegmentLen = len;
    }
    for (std::size_t k = 0; k < len; ++k) checksum = static_cast<std::uint8_t>(checksum ^ image[pos + k]);
    pos += len;
  }
  // Padding puts the checksum into the last byte of a 16-byte block.
  const std::size_t checksumAt = (pos / 16 + 1) * 16 - 1;
  if (checksumAt >= image.size()) {
    info.error = "image ends before its checksum";
    return info;
  }
  if (image[checksumAt] != checksum) {
    info.error = "image checksum mismatch";
    return info;
  }
  if (hasDigest) {
    if (image.size() - (checksumAt + 1) < 32) {
      info.error = "image ends before its SHA-256";
      return info;
    }
    const Sha256Digest d = Sha256(image.first(checksumAt + 1));
    if (!std::equal(d.begin(), d.end(), image.begin() + static_cast<std::ptrdiff_t>(checksumAt + 1))) {
      info.error = "image SHA-256 mismatch";
      return info;
    }
  }
  if (segments == 0 || firstSegmentLen < cDescVersionOffset + cDescVersionSize ||
      Le32(image, firstSegment) != cDescMagic) {
    info.error = "no application description in the first segment";
    return info;
  }
  const auto text = image.subspan(firstSegment + cDescVersionOffset, cDescVersionSize);
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  info.versionText.assign(text.begin(), end);
  info.version = ParseVersionText(info.versionText);
  return info;
}

} // namespace zolsim
