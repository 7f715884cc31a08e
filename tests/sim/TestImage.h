#pragma once
// A small but well-formed WLAN application image (header, two segments with the application
// description first, XOR checksum, SHA-256, trailer) and its zlib stream, for feeding the
// simulated unit.
#include <cstdint>
#include <string>
#include <vector>

namespace zolsim::test {

std::vector<std::uint8_t> MakeAppImage(const std::string& versionText, std::size_t codeBytes, std::uint32_t seed);
std::vector<std::uint8_t> ZlibCompress(const std::vector<std::uint8_t>& data);

} // namespace zolsim::test
