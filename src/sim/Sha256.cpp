/*
 * Wraps OpenSSL's EVP digest calls in a one-shot function and an incremental stream, and turns any
 * reported failure into std::runtime_error. The stream owns one context, which the constructor
 * readies through Reset, so Update can follow at once.
 */
#include "sim/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace zolsim {

struct Sha256Stream::Ctx {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> md{EVP_MD_CTX_new()};
};

Sha256Digest Sha256(std::span<const std::uint8_t> data) {
  Sha256Digest d{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return d;
}

std::string ToHex(std::span<const std::uint8_t> data) {
  static constexpr char cDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    // High half first, so 0xA5 becomes "a5".
    s.push_back(cDigits[b >> 4]);
    s.push_back(cDigits[b & 0x0F]);
  }
  return s;
}

Sha256Stream::Sha256Stream() : ctx_(std::make_unique<Ctx>()) {
  if (!ctx_->md) throw std::runtime_error("EVP_MD_CTX_new failed");
  Reset();
}

// Defined here because destroying the unique_ptr needs the complete Ctx, which the header only
// declares.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Reset() {
  if (EVP_DigestInit_ex(ctx_->md.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 init failed");
}

void Sha256Stream::Update(std::span<const std::uint8_t> data) {
  if (EVP_DigestUpdate(ctx_->md.get(), data.data(), data.size()) != 1)
    throw std::runtime_error("SHA-256 update failed");
}

Sha256Digest Sha256Stream::Digest() const {
  // Finalizing ends a context's use for further updates, so it is done on a copy; ctx_ stays as it
  // was and Update may go on afterwards.
  Ctx copy;
  if (!copy.md || EVP_MD_CTX_copy_ex(copy.md.get(), ctx_->md.get()) != 1)
    throw std::runtime_error("SHA-256 copy failed");
  Sha256Digest d{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(copy.md.get(), d.data(), &len) != 1) throw std::runtime_error("SHA-256 final failed");
  return d;
}

} // namespace zolsim
