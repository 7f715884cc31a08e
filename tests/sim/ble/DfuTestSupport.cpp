#include "sim/ble/DfuTestSupport.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <stdexcept>

namespace zolsim::test {

ProtoWriter& ProtoWriter::Varint(std::uint32_t field, std::uint64_t value) {
  // The key is the field number shifted left by three, with the wire type in the low bits: 0 for a
  // varint, 2 for length-delimited. Field 2 as bytes gives 0x12.
  RawVarint(static_cast<std::uint64_t>(field) << 3 | 0);
  RawVarint(value);
  return *this;
}

ProtoWriter& ProtoWriter::Bytes(std::uint32_t field, std::span<const std::uint8_t> bytes) {
  RawVarint(static_cast<std::uint64_t>(field) << 3 | 2);
  RawVarint(bytes.size());
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Seven bits per byte, lowest group first, with the top bit set on all but the last byte. 20500
// becomes 94 A0 01; zero still yields one byte, 00.
void ProtoWriter::RawVarint(std::uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(v));
}

struct SigningKey::Impl {
  EVP_PKEY* key = nullptr;
  // EVP_PKEY_free ignores null, so this also holds when key generation failed and the constructor
  // throws.
  ~Impl() { EVP_PKEY_free(key); }
};

SigningKey::SigningKey() : impl_(std::make_unique<Impl>()) {
  impl_->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!impl_->key) throw std::runtime_error("P-256 key generation failed");
}

// Defaulted here because unique_ptr can only delete Impl where the type is complete.
SigningKey::~SigningKey() = default;

Bytes SigningKey::PublicKey() const {
  Bytes out(65);
  std::size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(impl_->key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len) != 1 ||
      len != 65) {
    throw std::runtime_error("cannot export the public key");
  }
  return out;
}

Bytes SigningKey::Sign(std::span<const std::uint8_t> message) const {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t derLen = 0;
  if (EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, impl_->key) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &derLen, message.data(), message.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  Bytes der(derLen);
  if (EVP_DigestSign(md.get(), der.data(), &derLen, message.data(), message.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  const unsigned char* p = der.data();
  std::unique_ptr<ECDSA_SIG, void (*)(ECDSA_SIG*)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLen)),
                                                       ECDSA_SIG_free);
  if (!sig) throw std::runtime_error("bad DER signature");
  Bytes out(64);
  BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32);
  std::reverse(out.begin(), out.begin() + 32);
  std::reverse(out.begin() + 32, out.end());
  return out;
}

Bytes Sha256(std::span<const std::uint8_t> bytes) {
  Bytes d(32);
  SHA256(bytes.data(), bytes.size(), d.data());
  return d;
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  // The output sequence of mt19937 is fixed by the standard, so a seed gives the same bytes on
  // every platform.
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

InitFields FieldsFor(std::span<const std::uint8_t> image) {
  InitFields f;
  f.appSize = static_cast<std::uint32_t>(image.size());
  f.hash = Sha256(image);
  std::reverse(f.hash.begin(), f.hash.end());
  return f;
}

Bytes CommandBytes(const InitFields& f) {
  // packed repeated sd_req: the raw varints as one length-delimited field
  Bytes packed;
  for (std::uint32_t v = f.sdReq;; v >>= 7) {
    if (v < 0x80) {
      packed.push_back(static_cast<std::uint8_t>(v));
      break;
    }
    packed.push_back(static_cast<std::uint8_t>(v | 0x80));
  }
  ProtoWriter hash;
  hash.Varint(1, f.hashType).Bytes(2, f.hash);
  ProtoWriter bootValidation;
  bootValidation.Varint(1, 1 /* VALIDATE_GENERATED_CRC */).Bytes(2, Bytes{});
  ProtoWriter init;
  init.Varint(1, f.fwVersion)
      .Varint(2, f.hwVersion)
      .Bytes(3, packed)
      .Varint(4, f.type)
      .Varint(5, f.sdSize)
      .Varint(6, f.blSize)
      .Varint(7, f.appSize)
      .Message(8, hash)
      .Varint(9, 0)
      .Message(10, bootValidation);
  ProtoWriter cmd;
  cmd.Varint(1, f.opCode).Message(2, init);
  return cmd.Out();
}

Bytes SignedPacket(std::span<const std::uint8_t> command, std::uint32_t sigType, std::optional<Bytes> signature) {
  ProtoWriter signedCmd;
  signedCmd.Bytes(1, command).Varint(2, sigType);
  // With nullopt the signature field is absent; an empty vector would instead write it with length
  // zero.
  if (signature) signedCmd.Bytes(3, *signature);
  ProtoWriter packet;
  packet.Message(2, signedCmd);
  return packet.Out();
}

Bytes SignedInitFor(std::span<const std::uint8_t> image, const SigningKey& key) {
  const Bytes cmd = CommandBytes(FieldsFor(image));
  // The signature covers exactly the command bytes that go into the packet, not the wrapper or the
  // signature type.
  return SignedPacket(cmd, 0, key.Sign(cmd));
}

std::ostream& operator<<(std::ostream& os, const Response& r) {
  // Without the int casts the stream would print these bytes as characters.
  os << "{op " << int(r.op) << ", result " << int(r.result) << ", payload [";
  for (std::size_t i = 0; i < r.payload.size(); ++i) os << (i ? " " : "") << int(r.payload[i]);
  return os << "]}";
}

// Bytes 78 56 34 12 read as 0x12345678. The top byte is widened to unsigned before its shift, as a
// promoted int could overflow into the sign bit. Too few bytes make at() throw.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16) |
         static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// END ends a frame and is not sent in front of it: 01 C0 DB goes out as 01 DB DC DB DD C0.
Bytes Host::Encode(std::span<const std::uint8_t> request) {
  Bytes out;
  for (std::uint8_t b : request) {
    if (b == 0xC0) {
      out.insert(out.end(), {0xDB, 0xDC});
    } else if (b == 0xDB) {
      out.insert(out.end(), {0xDB, 0xDD});
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0xC0);
  return out;
}

std::vector<Response> Host::Decode(std::span<const std::uint8_t> raw) {
  // A host's reading: an escape followed by a non-escape code discards the frame up to the next END.
  std::vector<Response> frames;
  Bytes buf;
  enum { Decoding, Escape, Clearing } state = Decoding;
  for (std::uint8_t b : raw) {
    if (state == Clearing) {
      if (b == 0xC0) {
        buf.clear();
        state = Decoding;
      }
    } else if (state == Escape) {
      if (b == 0xDC || b == 0xDD) {
        buf.push_back(b == 0xDC ? 0xC0 : 0xDB);
        state = Decoding;
      } else {
        state = Clearing;
      }
    } else if (b == 0xDB) {
      state = Escape;
    } else if (b == 0xC0) {
      // EXPECT_GE only records the failure; for a short frame at() then throws, before the payload
      // iterators are formed. A lone END counts as a short frame too.
      EXPECT_GE(buf.size(), 3u) << "response shorter than its header";
      EXPECT_EQ(buf.at(0), 0x60);
      frames.push_back(Response{buf.at(1), buf.at(2), Bytes(buf.begin() + 3, buf.end())});
      buf.clear();
    } else {
      buf.push_back(b);
    }
  }
  // Catches leftover bytes, a dangling escape and a discarded frame whose END never came.
  EXPECT_TRUE(buf.empty() && state == Decoding) << "unterminated response frame";
  return frames;
}

std::vector<Response> Host::Send(const Bytes& request) {
  Bytes out;
  target_.OnHostBytes(Encode(request), out);
  return Decode(out);
}

Response Host::Ask(const Bytes& request) {
  const std::vector<Response> r = Send(request);
  EXPECT_EQ(r.size(), 1u) << "request opcode " << int(request.at(0));
  // Indexing an empty vector would be undefined. The default response has result 0, so a caller
  // expecting 1 fails as well.
  if (r.size() != 1) return Response{};
  EXPECT_EQ(r[0].op, request.at(0));
  return r[0];
}

Response Host::Create(std::uint8_t type, std::uint32_t size) {
  // The size goes out least significant byte first: 4096 is sent as 00 10 00 00.
  return Ask({0x01, type, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
              static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)});
}

std::vector<Response> Host::Write(std::span<const std::uint8_t> data, std::size_t packetSize) {
  std::vector<Response> unsolicited;
  // packetSize must not be zero, or the loop would not advance. 150 bytes at the default 64 go out
  // as 64, 64 and 22, each with the opcode byte in addition.
  for (std::size_t i = 0; i < data.size(); i += packetSize) {
    Bytes req{0x08};
    const auto slice = data.subspan(i, std::min(packetSize, data.size() - i));
    req.insert(req.end(), slice.begin(), slice.end());
    for (Response& r : Send(req)) unsolicited.push_back(std::move(r));
  }
  return unsolicited;
}

// The reported offset and CRC are expected to run over all data so far, so before must hold the
// bytes sent ahead of this object: after 4096 earlier bytes, an object of 100 must report offset
// 4196.
Response Host::SendObject(std::uint8_t type, std::span<const std::uint8_t> data, std::span<const std::uint8_t> before) {
  const Response created = Create(type, static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(created.result, 1) << created;
  EXPECT_TRUE(Write(data).empty());
  Bytes all(before.begin(), before.end());
  all.insert(all.end(), data.begin(), data.end());
  const Response sum = Checksum();
  EXPECT_EQ(sum.result, 1);
  // Le32 would throw on a shorter payload; this way the odd response is printed and the sequence
  // goes on to Execute.
  if (sum.payload.size() == 8) {
    EXPECT_EQ(Le32(sum.payload, 0), all.size());
    EXPECT_EQ(Le32(sum.payload, 4), Crc32(all));
  } else {
    ADD_FAILURE() << "checksum payload " << sum;
  }
  return Execute();
}

} // namespace zolsim::test
