/*
 * Hashes a byte span with one OpenSSL EVP_Digest call and spells the result as lower-case hex, two
 * digits per byte.
 */
#include "support/Sha256Hex.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace zol::test {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char two[3];
    // The padding keeps leading zeros: byte 0x0a gives "0a", not "a".
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

} // namespace zol::test
