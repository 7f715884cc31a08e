#pragma once
// SHA-256 for image checks and the state report (OpenSSL EVP underneath).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zolsim {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> data);
std::string ToHex(std::span<const std::uint8_t> data); // lower case, no separators

// Incremental form: Digest() gives the hash of everything fed so far and can be called repeatedly.
class Sha256Stream {
public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void Reset();
  void Update(std::span<const std::uint8_t> data);
  Sha256Digest Digest() const;

private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

} // namespace zolsim
