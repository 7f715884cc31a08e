#pragma once
// The SHA-256 digest of some bytes as lower-case hex, as the simulator reports an image it got.
#include <cstdint>
#include <span>
#include <string>

namespace zol::test {

std::string Sha256Hex(std::span<const std::uint8_t> bytes); // throws std::runtime_error on failure

} // namespace zol::test
