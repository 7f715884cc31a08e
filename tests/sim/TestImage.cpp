#include "TestImage.h"

#include "sim/Sha256.h"

#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace zolsim::test {
namespace {

void PutLe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

} // namespace

std::vector<std::uint8_t> MakeAppImage(const std::string& versionText, std::size_t codeBytes, std::uint32_t seed) {
  std::vector<std::uint8_t> img = {0xE9, 2, 2, 0x20};
  PutLe32(img, 0x40081000);                     // entry
  img.insert(img.end(), {0xEE, 0, 0, 0});       // WP pin, drive settings
  img.insert(img.end(), {0, 0, 0, 0, 0, 0, 0}); // chip id, revisions
  img.insert(img.end(), {0, 0, 0, 0});          // reserved
  img.push_back(1);                             // SHA-256 follows
  std::uint8_t checksum = 0xEF;

  // Segment 0: the application description.
  // Sized once and filled in place (growing it step by step makes GCC 12 warn of bounds).
  std::vector<std::uint8_t> desc(256, 0);
  const std::uint32_t magic = 0xABCD5432;
  for (int i = 0; i < 4; ++i) desc[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(magic >> (8 * i));
  std::copy_n(versionText.begin(), std::min<std::size_t>(versionText.size(), 32), desc.begin() + 16);
  // Segment 1: code that does not compress well, so the stream spans several blocks.
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> code((codeBytes + 3) / 4 * 4);
  for (auto& b : code) b = static_cast<std::uint8_t>(rng());

  std::uint32_t addr = 0x3F400020;
  for (const auto* seg : {&desc, &code}) {
    PutLe32(img, addr);
    PutLe32(img, static_cast<std::uint32_t>(seg->size()));
    img.insert(img.end(), seg->begin(), seg->end());
    for (std::uint8_t b : *seg) checksum = static_cast<std::uint8_t>(checksum ^ b);
    addr = 0x400D0020;
  }
  while (img.size() % 16 != 15) img.push_back(0);
  img.push_back(checksum);
  const Sha256Digest d = Sha256(img);
  img.insert(img.end(), d.begin(), d.end());
  img.insert(img.end(), {0xDE, 0xAD, 0xBE, 0xEF}); // trailer
  return img;
}

std::vector<std::uint8_t> ZlibCompress(const std::vector<std::uint8_t>& data) {
  // len starts as the worst-case size, and compress2 replaces it with the real one.
  uLongf len = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(len);
  if (compress2(out.data(), &len, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(len);
  return out;
}

} // namespace zolsim::test
