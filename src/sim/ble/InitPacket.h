#pragma once
// Reader of the DFU init packet: a Protocol Buffers (proto2) message
//   Packet        { optional Command command = 1; optional SignedCommand signed_command = 2; }
//   SignedCommand { required Command command = 1; required SignatureType signature_type = 2;
//                   required bytes signature = 3; }
//   Command       { optional OpCode op_code = 1; optional InitCommand init = 2; optional ResetCommand reset = 3; }
//   InitCommand   { fw_version = 1; hw_version = 2; repeated sd_req = 3 (packed or not); type = 4;
//                   sd_size = 5; bl_size = 6; app_size = 7; Hash hash = 8; is_debug = 9;
//                   repeated BootValidation boot_validation = 10; }
//   Hash          { required HashType hash_type = 1; required bytes hash = 2; }
// Only the wire format is checked here; what the fields must hold is the bootloader's decision.
// Unknown fields are skipped; a repeated scalar field keeps its last value.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zolsim::init {

enum class OpCode : std::uint32_t { Reset = 0, Init = 1 };
enum class FwType : std::uint32_t {
  Application = 0,
  SoftDevice = 1,
  Bootloader = 2,
  SoftDeviceBootloader = 3,
  ExternalApplication = 4
};
enum class HashType : std::uint32_t { NoHash = 0, Crc = 1, Sha128 = 2, Sha256 = 3, Sha512 = 4 };
enum class SignatureType : std::uint32_t { EcdsaP256Sha256 = 0, Ed25519 = 1 };

struct Hash {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> bytes;
};

struct InitCommand {
  std::optional<std::uint32_t> fwVersion;
  std::optional<std::uint32_t> hwVersion;
  std::vector<std::uint32_t> sdReq;
  std::optional<std::uint32_t> type;
  std::optional<std::uint32_t> sdSize;
  std::optional<std::uint32_t> blSize;
  std::optional<std::uint32_t> appSize;
  std::optional<Hash> hash;
  bool isDebug = false;
};

struct Command {
  std::optional<std::uint32_t> opCode;
  std::optional<InitCommand> init;
  bool hasReset = false;
};

struct SignedCommand {
  Command command;
  // The Command exactly as serialized inside the packet: the signature covers these bytes.
  std::vector<std::uint8_t> commandBytes;
  // Required by the message definition, but left optional here so that the bootloader can refuse
  // a packet without them with its own reason.
  std::optional<std::uint32_t> signatureType;
  std::optional<std::vector<std::uint8_t>> signature;
};

struct Packet {
  std::optional<Command> command;
  std::optional<SignedCommand> signedCommand;
};

struct ParseResult {
  std::optional<Packet> packet; // empty when the bytes are not a well-formed Packet
  std::string error;            // why, when packet is empty
};

ParseResult ParsePacket(std::span<const std::uint8_t> bytes);

} // namespace zolsim::init
