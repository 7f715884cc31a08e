// The content of the built-in images as the units will see it: the WLAN streams inflate to
// well-formed application images of the entry's version, and the BLE package is a stored zip
// whose init packet describes and signs its application image.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "firmware/Catalogue.h"
#include "firmware/FileBytes.h"
#include "firmware/ProtoReader.h"

namespace zol {
namespace {

using test::Le16;
using test::Le32;
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// One catalogue entry as the tests use it. The data is a view, not a copy, and the zip members and
// init packet parts cut from it are views too. They stay usable after the Entry is gone because
// they refer to the image bytes and not to this struct.
struct Entry {
  TBl3FileHeader header;
  std::uint32_t imageSize = 0;
  std::uint32_t packedSize = 0;
  ByteView data;
};

// Uses EXPECT because an ASSERT cannot be used in a function that returns a value. After a failure
// the caller still gets an entry, and its own size checks have to stop the test.
Entry GetEntry(int index) {
  Entry e;
  EXPECT_TRUE(GetFirmware(index, e.header, e.imageSize, e.packedSize, e.data));
  return e;
}

std::array<std::uint8_t, 32> Sha256(ByteView data) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr), 1);
  return out;
}

// The start value 0 gives the usual CRC-32, which serves both the trailer of the application
// images and the members of the zip.
std::uint32_t Crc32(ByteView data) {
  return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// Inflates a whole zlib stream; empty on any error, on data after the stream's end, or when the
// output would exceed maxOut.
Bytes Inflate(ByteView in, std::size_t maxOut) {
  // The spare byte makes an overlong stream visible. With maxOut 100, a stream of 101 bytes fills
  // the buffer and fails the total_out test, and a longer one never reaches Z_STREAM_END.
  Bytes out(maxOut + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    return {};
  }
  // zlib declares the input pointer without const by default, but inflate does not write through
  // it.
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // All input and room for all output are present, so one call with Z_FINISH must end the stream.
  // Z_STREAM_END also means that zlib's own checksum over the output was right.
  const int rc = inflate(&z, Z_FINISH);
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out <= maxOut;
  out.resize(z.total_out);
  inflateEnd(&z);
  return whole ? out : Bytes{};
}

// Pads the low part to two digits, so 1 and 4 give "1.04" and 0 and 9 give "0.09". The images must
// carry exactly this form.
std::string VersionText(const TBl3FileHeader& h) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%.2d", h.zol_verH, h.zol_verL);
  return buf;
}

// For faults after which the walk cannot go on: it adds the text and returns the list for the
// caller to return at once. Faults that leave the layout readable go through the problem lambda
// instead, so several can be reported together.
std::vector<std::string> Fail(std::vector<std::string>& problems, std::string text) {
  problems.push_back(std::move(text));
  return problems;
}

// Walks an application image and lists what is wrong with header, segments, description,
// checksum, digest or trailer (empty when the image is well formed).
std::vector<std::string> ApplicationImageProblems(ByteView img, const std::string& version) {
  std::vector<std::string> problems;
  const auto problem = [&problems](std::string text) { problems.push_back(std::move(text)); };
  if (img.size() < 24 + 8 + 256 + 16 + 32 + 4) {
    return Fail(problems, "too short");
  }
  if (img[0] != 0xE9) {
    problem("magic");
  }
  if ((img[12] | (img[13] << 8)) != 0) {
    problem("chip id");
  }
  if (img[23] != 1) {
    return Fail(problems, "digest flag");
  }
  const unsigned segments = img[1];
  if (segments < 1 || segments > 16) {
    return Fail(problems, "segment count");
  }
  const std::uint32_t entry = Le32(img, 4);

  std::size_t pos = 24;
  std::uint8_t checksum = 0xEF;
  bool entryInSegment = false;
  for (unsigned i = 0; i < segments; ++i) {
    const std::string segment = "segment " + std::to_string(i) + ": ";
    if (pos + 8 > img.size()) {
      return Fail(problems, segment + "header beyond the image");
    }
    const std::uint32_t address = Le32(img, pos);
    const std::uint32_t length = Le32(img, pos + 4);
    if (length % 4 != 0) {
      problem(segment + "length not a multiple of 4");
    }
    if (length > img.size() - pos - 8) {
      return Fail(problems, segment + "data beyond the image");
    }
    const ByteView data = img.subspan(pos + 8, length);
    for (const std::uint8_t b : data) {
      checksum ^= b;
    }
    entryInSegment = entryInSegment || (entry >= address && entry - address < length);
    if (i == 0) {
      if (length < 256 || Le32(data, 0) != 0xABCD5432u) {
        return Fail(problems, segment + "no application description");
      }
      const ByteView text = data.subspan(16, 32);
      if (text[31] != 0 || std::string(reinterpret_cast<const char*>(text.data())) != version) {
        problem("version text");
      }
    }
    pos += 8 + length;
  }
  if (!entryInSegment) {
    problem("entry point outside the segments");
  }

  // Zero padding, then the checksum as the last byte of a 16-byte block, the digest, the trailer.
  const std::size_t checksumAt = pos | 15u;
  if (checksumAt + 1 + 32 + 4 != img.size()) {
    return Fail(problems, "size after the segments");
  }
  if (!std::all_of(img.begin() + static_cast<std::ptrdiff_t>(pos),
                   img.begin() + static_cast<std::ptrdiff_t>(checksumAt), [](std::uint8_t b) { return b == 0; })) {
    problem("padding");
  }
  if (img[checksumAt] != checksum) {
    problem("checksum");
  }
  const auto digest = Sha256(img.first(checksumAt + 1));
  if (!std::equal(digest.begin(), digest.end(), img.begin() + static_cast<std::ptrdiff_t>(checksumAt) + 1)) {
    problem("digest");
  }
  if (Le32(img, img.size() - 4) != Crc32(img.first(img.size() - 4))) {
    problem("trailer");
  }
  return problems;
}

TEST(BuiltInImages, WlanStreamsInflateToApplicationImagesOfTheirVersion) {
  for (const int index : {1, 2}) {
    SCOPED_TRACE(index);
    const Entry e = GetEntry(index);
    ASSERT_EQ(e.data.size(), e.packedSize);
    const Bytes image = Inflate(e.data, e.imageSize);
    ASSERT_EQ(image.size(), e.imageSize);
    EXPECT_EQ(ApplicationImageProblems(image, VersionText(e.header)), std::vector<std::string>{});
  }
  // The loop takes the expected version from the entry's own header, so header and image could
  // change together unnoticed. These two lines pin the actual versions.
  EXPECT_EQ(VersionText(GetFirmwareHeader(1)), "1.04");
  EXPECT_EQ(VersionText(GetFirmwareHeader(2)), "0.09");
}

// The structure check itself must see faults, or the test above proves nothing.
TEST(BuiltInImages, ApplicationImageCheckSeesCorruption) {
  const Entry e = GetEntry(2);
  const Bytes good = Inflate(e.data, e.imageSize);
  ASSERT_EQ(good.size(), e.imageSize);
  using Problems = std::vector<std::string>;

  Bytes image = good;
  image[5000] ^= 0x01; // segment data: checksum, digest and trailer all change
  // Problems are listed in the order in which the walk meets them, so this order is part of the
  // expectation.
  EXPECT_EQ(ApplicationImageProblems(image, "0.09"), (Problems{"checksum", "digest", "trailer"}));
  // Versions are compared as text: "0.9" does not match "0.09", even though both would denote the
  // same number.
  EXPECT_EQ(ApplicationImageProblems(good, "0.9"), Problems{"version text"});
  image = good;
  // Offset 28 is the 24-byte image header plus 4, the low byte of the first segment's length. The
  // new length also shifts everything after it, so only the first problem is predictable and
  // compared.
  image[28] = 0x02; // first segment's length no longer a multiple of 4
  EXPECT_EQ(ApplicationImageProblems(image, "0.09").front(), "segment 0: length not a multiple of 4");
}

struct Member {
  std::string name;
  ByteView data;
};

// Reads a zip archive of stored members and checks local headers, central directory and end record
// against each other. Returns the members in archive order.
std::vector<Member> ReadStoredZip(ByteView zip) {
  std::vector<Member> members;
  // Kept in step with members, one element per local header, so that entry i of the central
  // directory can be compared with what was really found at its place.
  std::vector<std::size_t> offsets;
  std::vector<std::uint32_t> crcs;
  std::size_t pos = 0;
  // The loop ends at the first position without a local header signature, normally the start of
  // the central directory. The length test comes first so that the signature is not read past the
  // end.
  while (pos + 30 <= zip.size() && Le32(zip, pos) == 0x04034B50) {
    EXPECT_EQ(Le16(zip, pos + 6), 0) << "flags (no data descriptor)";
    EXPECT_EQ(Le16(zip, pos + 8), 0) << "method: stored";
    const std::uint32_t crc = Le32(zip, pos + 14);
    const std::uint32_t packed = Le32(zip, pos + 18);
    const std::uint32_t size = Le32(zip, pos + 22);
    const std::uint16_t nameLen = Le16(zip, pos + 26);
    EXPECT_EQ(Le16(zip, pos + 28), 0) << "extra field";
    EXPECT_EQ(packed, size);
    // Checked before the data is cut out, since a size taken from the archive may point beyond it.
    if (pos + 30 + nameLen + size > zip.size()) {
      ADD_FAILURE() << "member beyond the archive";
      return {};
    }
    Member m{test::Text(zip.subspan(pos + 30, nameLen)), zip.subspan(pos + 30 + nameLen, size)};
    EXPECT_EQ(crc, Crc32(m.data)) << m.name;
    offsets.push_back(pos);
    crcs.push_back(crc);
    members.push_back(m);
    // Steps over header, name and data only. That is the next header just because the archive has
    // neither extra fields nor data descriptors, as expected above.
    pos += 30 + nameLen + size;
  }

  const std::size_t centralAt = pos;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (pos + 46 > zip.size() || Le32(zip, pos) != 0x02014B50) {
      ADD_FAILURE() << "central directory entry " << i << " missing";
      return {};
    }
    const std::uint16_t nameLen = Le16(zip, pos + 28);
    EXPECT_EQ(Le16(zip, pos + 8), 0);
    EXPECT_EQ(Le16(zip, pos + 10), 0);
    EXPECT_EQ(Le32(zip, pos + 16), crcs[i]);
    EXPECT_EQ(Le32(zip, pos + 20), members[i].data.size());
    EXPECT_EQ(Le32(zip, pos + 24), members[i].data.size());
    EXPECT_EQ(Le16(zip, pos + 30), 0) << "extra field";
    EXPECT_EQ(Le16(zip, pos + 32), 0) << "comment";
    // The offset in the directory must lead to the local header of the same member, which also
    // fixes both lists to the same order.
    EXPECT_EQ(Le32(zip, pos + 42), offsets[i]);
    EXPECT_EQ(test::Text(zip.subspan(pos + 46, nameLen)), members[i].name);
    pos += 46 + nameLen;
  }

  // The end record closes the archive.
  if (pos + 22 != zip.size()) {
    ADD_FAILURE() << "end record not at the end";
    return {};
  }
  EXPECT_EQ(Le32(zip, pos), 0x06054B50u);
  EXPECT_EQ(Le16(zip, pos + 4), 0);
  EXPECT_EQ(Le16(zip, pos + 6), 0);
  EXPECT_EQ(Le16(zip, pos + 8), members.size());
  EXPECT_EQ(Le16(zip, pos + 10), members.size());
  EXPECT_EQ(Le32(zip, pos + 12), pos - centralAt);
  EXPECT_EQ(Le32(zip, pos + 16), centralAt);
  EXPECT_EQ(Le16(zip, pos + 20), 0) << "comment";
  return members;
}

TEST(BuiltInImages, BlePackageIsAStoredZipOfApplicationManifestAndInitPacket) {
  const Entry e = GetEntry(3);
  // The total follows from the parts: 72374 bytes of member data, 3 * 30 for local headers, 3 * 46
  // for directory entries, 35 bytes of names stored twice, and 22 for the end record make 72694.
  ASSERT_EQ(e.data.size(), 72694u);
  const auto members = ReadStoredZip(e.data);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "zol-ble.bin");
  EXPECT_EQ(members[0].data.size(), 72092u);
  EXPECT_EQ(members[1].name, "manifest.json");
  EXPECT_EQ(members[1].data.size(), 139u);
  EXPECT_EQ(members[2].name, "zol-ble.dat");
  EXPECT_EQ(members[2].data.size(), 143u);

  // Comparing parsed JSON ignores spacing and key order; the exact size of the file is fixed
  // separately above.
  const auto manifest = nlohmann::json::parse(test::Text(members[1].data));
  EXPECT_EQ(manifest, nlohmann::json::parse(R"({"manifest": {"application":
      {"bin_file": "zol-ble.bin", "dat_file": "zol-ble.dat"}}})"));
}

// --- init packet ---------------------------------------------------------------------------------

struct InitPacket {
  ByteView command;   // the serialized Command that the signature covers
  ByteView signature; // r then s, each least significant byte first
};

// Splits the packet: a Packet with signed_command only, holding command, signature type ECDSA
// P-256/SHA-256 and a 64-byte signature.
InitPacket SplitInitPacket(ByteView dat) {
  const auto packet = test::ParseMessage(dat);
  EXPECT_EQ(packet.size(), 1u);
  // The EXPECT before this does not stop the function, so the test is repeated here to avoid
  // reading packet[0] from an empty list. The empty result is caught by the caller's check of
  // command.
  if (packet.size() != 1 || packet[0].number != 2 || packet[0].wireType != 2) {
    ADD_FAILURE() << "not a Packet with signed_command only";
    return {};
  }
  const auto signedCommand = test::ParseMessage(packet[0].bytes);
  if (signedCommand.size() != 3) {
    ADD_FAILURE() << "SignedCommand has " << signedCommand.size() << " fields";
    return {};
  }
  EXPECT_EQ(signedCommand[0].number, 1u);
  EXPECT_EQ(signedCommand[0].wireType, 2u);
  EXPECT_EQ(signedCommand[1].number, 2u);
  EXPECT_EQ(signedCommand[1].wireType, 0u);
  EXPECT_EQ(signedCommand[1].varint, 0u) << "ECDSA_P256_SHA256";
  EXPECT_EQ(signedCommand[2].number, 3u);
  EXPECT_EQ(signedCommand[2].bytes.size(), 64u);
  return {signedCommand[0].bytes, signedCommand[2].bytes};
}

TEST(BuiltInImages, InitPacketDescribesTheApplicationImage) {
  const auto members = ReadStoredZip(GetEntry(3).data);
  ASSERT_EQ(members.size(), 3u);
  const ByteView bin = members[0].data;
  const InitPacket packet = SplitInitPacket(members[2].data);
  ASSERT_FALSE(packet.command.empty());

  const auto command = test::ParseMessage(packet.command);
  ASSERT_EQ(command.size(), 2u);
  EXPECT_EQ(command[0].number, 1u);
  EXPECT_EQ(command[0].varint, 1u) << "op_code INIT";
  ASSERT_EQ(command[1].number, 2u);
  ASSERT_EQ(command[1].wireType, 2u);

  // InitCommand: every field present, in field order, with the expected values.
  const auto init = test::ParseMessage(command[1].bytes);
  ASSERT_EQ(init.size(), 10u);
  // Ten fields numbered 1 to 10 in sequence leave no room for missing or repeated ones. It also
  // means that field n is at index n - 1 in the checks that follow.
  for (std::size_t i = 0; i < init.size(); ++i) {
    EXPECT_EQ(init[i].number, i + 1) << "field order";
  }
  // at is the index, so {6, 72092} is field 7. Indexes 2, 7 and 9 are left out because they hold
  // nested bytes, which are checked one by one below.
  const struct {
    std::size_t at;
    std::uint64_t value;
  } varints[] = {{0, 20500}, {1, 52}, {3, 0}, {4, 0}, {5, 0}, {6, 72092}, {8, 0}};
  for (const auto& v : varints) {
    EXPECT_EQ(init[v.at].wireType, 0u) << "field " << v.at + 1;
    EXPECT_EQ(init[v.at].varint, v.value) << "field " << v.at + 1;
  }
  EXPECT_EQ(init[6].varint, bin.size()) << "app_size";

  // sd_req, packed: the one accepted radio stack id.
  std::size_t pos = 0;
  // 0xB6 is 182 and needs two varint bytes, B6 01, so pos must end at 2. Reaching the end of the
  // field exactly proves that no second id follows.
  EXPECT_EQ(test::ReadVarint(init[2].bytes, pos), 0xB6u);
  EXPECT_EQ(pos, init[2].bytes.size());

  // hash: SHA-256 of the application image, bytes in reverse order.
  const auto hash = test::ParseMessage(init[7].bytes);
  ASSERT_EQ(hash.size(), 2u);
  EXPECT_EQ(hash[0].number, 1u);
  EXPECT_EQ(hash[0].varint, 3u) << "SHA256";
  EXPECT_EQ(hash[1].number, 2u);
  auto expected = Sha256(bin);
  std::reverse(expected.begin(), expected.end());
  // The form with four iterators also compares the lengths, so a shortened hash fails instead of
  // matching as a prefix.
  EXPECT_TRUE(std::equal(hash[1].bytes.begin(), hash[1].bytes.end(), expected.begin(), expected.end()));

  // One boot validation: generated CRC, empty bytes.
  const auto validation = test::ParseMessage(init[9].bytes);
  ASSERT_EQ(validation.size(), 2u);
  EXPECT_EQ(validation[0].number, 1u);
  EXPECT_EQ(validation[0].varint, 1u) << "VALIDATE_GENERATED_CRC";
  EXPECT_EQ(validation[1].number, 2u);
  EXPECT_EQ(validation[1].wireType, 2u);
  EXPECT_TRUE(validation[1].bytes.empty());
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};

// Verifies an ECDSA P-256 signature over SHA-256 of message; key is 0x04 || X || Y, signature is
// r then s, 32 bytes each, least significant byte first.
bool VerifyP256(ByteView key, ByteView message, ByteView signature) {
  if (key.size() != 65 || signature.size() != 64) {
    return false;
  }
  // SubjectPublicKeyInfo of an uncompressed P-256 point: fixed prefix, then the 65 key bytes.
  Bytes spki = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
                0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
  spki.insert(spki.end(), key.begin(), key.end());
  const unsigned char* p = spki.data();
  const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  if (!pkey) {
    return false;
  }
  Bytes r(signature.begin(), signature.begin() + 32);
  Bytes s(signature.begin() + 32, signature.end());
  std::reverse(r.begin(), r.end());
  std::reverse(s.begin(), s.end());
  const std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  BIGNUM* br = BN_bin2bn(r.data(), 32, nullptr);
  BIGNUM* bs = BN_bin2bn(s.data(), 32, nullptr);
  if (!sig || !br || !bs || ECDSA_SIG_set0(sig.get(), br, bs) != 1) {
    BN_free(br);
    BN_free(bs);
    return false;
  }
  unsigned char* der = nullptr;
  const int derLen = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLen <= 0) {
    return false;
  }
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(der,
                                                                          [](unsigned char* d) { OPENSSL_free(d); });
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), der, static_cast<std::size_t>(derLen), message.data(), message.size()) == 1;
}

TEST(BuiltInImages, InitPacketSignatureVerifiesWithTheCommittedPublicKey) {
  const auto key = test::ReadFileBytes(std::string(ZOL_FIRMWARE_IMAGES_DIR) + "/ble_init_public_key.bin");
  ASSERT_EQ(key.size(), 65u);
  EXPECT_EQ(key[0], 0x04);
  const auto members = ReadStoredZip(GetEntry(3).data);
  ASSERT_EQ(members.size(), 3u);
  const InitPacket packet = SplitInitPacket(members[2].data);
  EXPECT_TRUE(VerifyP256(key, packet.command, packet.signature));

  // A changed command, or r and s in big-endian order, must not verify.
  Bytes changed(packet.command.begin(), packet.command.end());
  changed.back() ^= 0x01;
  EXPECT_FALSE(VerifyP256(key, changed, packet.signature));
  Bytes bigEndian(packet.signature.begin(), packet.signature.end());
  ASSERT_EQ(bigEndian.size(), 64u); // r and s, 32 bytes each
  std::reverse(bigEndian.begin(), bigEndian.begin() + 32);
  std::reverse(bigEndian.begin() + 32, bigEndian.end());
  EXPECT_FALSE(VerifyP256(key, packet.command, bigEndian));
}

} // namespace
} // namespace zol
