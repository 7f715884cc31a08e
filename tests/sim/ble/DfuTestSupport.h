#pragma once
// Host-side helpers for driving the simulated BLE bootloader in tests: a small Protocol Buffers
// writer, a P-256 signing key made by OpenSSL, init packet building, and a host that SLIP-encodes
// requests and decodes the responses (with its own decoder, independent of the one under test).
#include "sim/ble/BleBootloader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zolsim::test {

using Bytes = std::vector<std::uint8_t>;

// Appends protobuf fields in the order they are written.
class ProtoWriter {
public:
  ProtoWriter& Varint(std::uint32_t field, std::uint64_t value);
  ProtoWriter& Bytes(std::uint32_t field, std::span<const std::uint8_t> bytes);
  ProtoWriter& Message(std::uint32_t field, const ProtoWriter& msg) { return Bytes(field, msg.out_); }
  const test::Bytes& Out() const { return out_; }

private:
  void RawVarint(std::uint64_t v);
  test::Bytes out_;
};

class SigningKey {
public:
  SigningKey(); // a fresh P-256 key
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  Bytes PublicKey() const; // 0x04 || X || Y
  // ECDSA over SHA-256(message): r then s, 32 bytes each, least significant byte first.
  Bytes Sign(std::span<const std::uint8_t> message) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Bytes Sha256(std::span<const std::uint8_t> bytes);
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);
Bytes RandomBytes(std::size_t n, std::uint32_t seed);

// The fields of an init command, defaulting to those of the carried package.
struct InitFields {
  std::uint32_t fwVersion = 20500;
  std::uint32_t hwVersion = 52;
  std::uint32_t sdReq = 0xB6;
  std::uint32_t type = 0; // APPLICATION
  std::uint32_t sdSize = 0;
  std::uint32_t blSize = 0;
  std::uint32_t appSize = 0;
  std::uint32_t hashType = 3; // SHA256
  Bytes hash;                 // stored as given (callers reverse the digest)
  std::uint32_t opCode = 1;   // INIT
};

// Init fields describing image: its size and its SHA-256 in reverse byte order.
InitFields FieldsFor(std::span<const std::uint8_t> image);
// The serialized Command with every field of InitFields present, in field order.
Bytes CommandBytes(const InitFields& f);
// Packet { signed_command { command, signature_type, signature } }.
Bytes SignedPacket(std::span<const std::uint8_t> command, std::uint32_t sigType, std::optional<Bytes> signature);
// A validly signed init packet for image.
Bytes SignedInitFor(std::span<const std::uint8_t> image, const SigningKey& key);

// One decoded response.
struct Response {
  std::uint8_t op = 0;
  std::uint8_t result = 0;
  Bytes payload;
  bool operator==(const Response&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Response& r);

std::uint32_t Le32(const Bytes& b, std::size_t at);

// A host on the other end of the bootloader.
class Host {
public:
  explicit Host(BleBootloader& target) : target_(target) {}

  static Bytes Encode(std::span<const std::uint8_t> request); // SLIP frame of one request

  // Sends one request; returns every response frame the target produced (none for writes).
  std::vector<Response> Send(const Bytes& request);
  // Sends a request that must be answered by exactly one response with opcode = request[0].
  Response Ask(const Bytes& request);

  Response Select(std::uint8_t type) { return Ask({0x06, type}); }
  Response Create(std::uint8_t type, std::uint32_t size);
  Response Execute() { return Ask({0x04}); }
  Response Checksum() { return Ask({0x03}); }
  // WriteObject packets of at most packetSize bytes; returns unsolicited frames (notifications).
  std::vector<Response> Write(std::span<const std::uint8_t> data, std::size_t packetSize = 64);
  // Create, write, checksum (checked against the running CRC), execute: the execute response.
  Response SendObject(std::uint8_t type, std::span<const std::uint8_t> data, std::span<const std::uint8_t> before);

  std::vector<Response> Decode(std::span<const std::uint8_t> raw);

private:
  BleBootloader& target_;
};

} // namespace zolsim::test
