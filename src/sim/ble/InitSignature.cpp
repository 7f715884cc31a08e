/*
 * Checks ECDSA P-256 signatures over SHA-256 with OpenSSL. The constructor turns the raw point
 * into an EVP_PKEY held in key_; a rejected key leaves key_ null and a reason in keyError_, and
 * Verify then returns false. Verify converts the two little-endian halves to numbers, re-encodes
 * them as the DER form OpenSSL expects and lets EVP_DigestVerify hash the message and decide.
 */
#include "sim/ble/InitSignature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>

namespace zolsim {
namespace {

struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using SigPtr = std::unique_ptr<ECDSA_SIG, SigFree>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr std::size_t cCoordinate = 32;

// One signature half, stored least significant byte first, as a BIGNUM.
BnPtr LittleEndianNumber(std::span<const std::uint8_t> bytes) {
  // BN_bin2bn reads the most significant byte first, so the half is reversed: 01 00 ... 00 becomes
  // the number 1. The span must not exceed 32 bytes, or the copy would overrun be.
  std::array<std::uint8_t, cCoordinate> be{};
  std::reverse_copy(bytes.begin(), bytes.end(), be.begin());
  return BnPtr(BN_bin2bn(be.data(), static_cast<int>(be.size()), nullptr));
}

} // namespace

void InitSignatureVerifier::KeyDeleter::operator()(void* key) const { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

InitSignatureVerifier::InitSignatureVerifier(std::span<const std::uint8_t> publicKey) {
  // The size, 1 + 2 * 32 = 65, is tested first, so an empty span is never indexed.
  if (publicKey.size() != 1 + 2 * cCoordinate || publicKey[0] != 0x04) {
    keyError_ = "public key is not an uncompressed P-256 point (65 bytes beginning with 0x04)";
    return;
  }
  // The parameters keep pointers to writable memory, not copies, so point and group must live
  // until EVP_PKEY_fromdata has run.
  std::vector<std::uint8_t> point(publicKey.begin(), publicKey.end());
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end(),
  };
  CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1 || key == nullptr) {
    keyError_ = "public key is not a point on P-256";
    return;
  }
  // Ownership passes to key_ before the curve check, so a failed check frees the key by resetting
  // key_.
  key_.reset(key);
  // EVP_PKEY_fromdata does not check that the point lies on the curve.
  CtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) {
    key_.reset();
    keyError_ = "public key is not a point on P-256";
  }
}

InitSignatureVerifier::~InitSignatureVerifier() = default;

bool InitSignatureVerifier::HasKey() const { return key_ != nullptr; }

bool InitSignatureVerifier::Verify(std::span<const std::uint8_t> message,
                                   std::span<const std::uint8_t> signature) const {
  // Exactly 64 bytes are needed for the split into two halves below.
  if (!key_ || signature.size() != 2 * cCoordinate) return false;
  BnPtr r = LittleEndianNumber(signature.first(cCoordinate));
  BnPtr s = LittleEndianNumber(signature.subspan(cCoordinate));
  SigPtr sig(ECDSA_SIG_new());
  // ECDSA_SIG_set0 takes over r and s only when it succeeds; on failure the smart pointers still
  // free them. Without the releases that follow, both would be freed twice.
  if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
  static_cast<void>(r.release()); // owned by sig now
  static_cast<void>(s.release());

  // A null der makes i2d_ECDSA_SIG allocate the buffer, which derOwner then frees.
  unsigned char* der = nullptr;
  const int derLen = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLen <= 0) return false;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(der, [](unsigned char* p) { OPENSSL_free(p); });

  MdCtxPtr md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key_.get())) != 1) {
    return false;
  }
  // Compared with 1 because OpenSSL can report errors as negative values, which would convert to
  // true.
  return EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(derLen), message.data(), message.size()) == 1;
}

} // namespace zolsim
