#pragma once
// ECDSA P-256 / SHA-256 check of a signed init command.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zolsim {

class InitSignatureVerifier {
public:
  // publicKey: uncompressed P-256 point, 0x04 || X || Y (65 bytes). A key that cannot be loaded
  // makes every check fail; KeyError() says why.
  explicit InitSignatureVerifier(std::span<const std::uint8_t> publicKey);
  ~InitSignatureVerifier();
  InitSignatureVerifier(const InitSignatureVerifier&) = delete;
  InitSignatureVerifier& operator=(const InitSignatureVerifier&) = delete;

  bool HasKey() const;
  const std::string& KeyError() const { return keyError_; }

  // signature: r then s, 32 bytes each, each least significant byte first.
  // True only when it is a valid signature of SHA-256(message) under the key.
  bool Verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const;

private:
  struct KeyDeleter {
    void operator()(void* key) const;
  };
  std::unique_ptr<void, KeyDeleter> key_; // EVP_PKEY
  std::string keyError_;
};

} // namespace zolsim
