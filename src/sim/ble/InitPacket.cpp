/*
 * Decodes the protobuf wire format of a DFU init packet by hand into plain structures. One parser
 * per message level loops over field keys, hands nested messages down as subspans of the same
 * input and skips unknown fields, so newer packets still parse. Malformed input at any depth
 * throws an internal exception, which the public entry point turns into an error text. Apart from
 * a few required fields, missing values are left empty for the caller to judge.
 */
#include "sim/ble/InitPacket.h"

#include <stdexcept>

namespace zolsim::init {
namespace {

// The protobuf wire types 3 and 4 (groups) are left out; Skip refuses them.
enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

// Used only inside the parsers; ParsePacket catches it, so malformed input never reaches its
// caller as an exception.
struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads fields of one message from a byte span.
class Reader {
public:
  // Views the bytes without owning them, so the buffer must outlive the reader and the spans it
  // returns.
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool AtEnd() const { return pos_ == bytes_.size(); }

  // Each byte adds 7 bits, lowest group first, and a clear top bit ends the number: AC 02 is 0x2C
  // + (2 << 7) = 300.
  std::uint64_t Varint() {
    std::uint64_t value = 0;
    // Shifts 0 to 63 allow ten bytes, enough for 64 bits; of the tenth byte only the lowest bit
    // still fits.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= bytes_.size()) throw ParseError("truncated varint");
      const std::uint8_t b = bytes_[pos_++];
      value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return value;
    }
    throw ParseError("varint longer than 10 bytes");
  }

  // Key of the next field: field number and wire type.
  std::pair<std::uint32_t, std::uint32_t> Key() {
    // The low three bits are the wire type and the rest is the field number: key 0x12 means field
    // 2, length-delimited.
    const std::uint64_t key = Varint();
    const std::uint64_t field = key >> 3;
    // Protobuf field numbers run from 1 to 2^29 - 1.
    if (field == 0 || field > 0x1FFFFFFF) throw ParseError("invalid field number");
    return {static_cast<std::uint32_t>(field), static_cast<std::uint32_t>(key & 7)};
  }

  std::span<const std::uint8_t> LengthDelimited() {
    const std::uint64_t len = Varint();
    // Compared with the bytes that remain rather than by adding to pos_, because a huge length
    // could overflow the sum. pos_ never passes the end, so the subtraction cannot wrap.
    if (len > bytes_.size() - pos_) throw ParseError("length beyond the end of the message");
    const auto out = bytes_.subspan(pos_, static_cast<std::size_t>(len));
    pos_ += static_cast<std::size_t>(len);
    return out;
  }

  // Moves past a value whose field number is unknown. It still checks lengths, so a truncated
  // unknown field makes the whole packet invalid.
  void Skip(std::uint32_t wireType) {
    switch (wireType) {
    case kVarint:
      Varint();
      return;
    case kFixed64:
      Advance(8);
      return;
    case kLengthDelimited:
      LengthDelimited();
      return;
    case kFixed32:
      Advance(4);
      return;
    default:
      throw ParseError("unsupported wire type " + std::to_string(wireType));
    }
  }

private:
  void Advance(std::size_t n) {
    if (n > bytes_.size() - pos_) throw ParseError("truncated fixed-size field");
    pos_ += n;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

void Expect(std::uint32_t wireType, std::uint32_t wanted, const char* field) {
  if (wireType != wanted) throw ParseError(std::string("wrong wire type for ") + field);
}

// Keeps the low 32 bits of a longer varint, as protobuf does for uint32 fields.
std::uint32_t Uint32(Reader& r, std::uint32_t wireType, const char* field) {
  Expect(wireType, kVarint, field);
  return static_cast<std::uint32_t>(r.Varint());
}

// Both fields are required. If one occurs twice, the last occurrence wins, as for the single
// fields of the other messages.
Hash ParseHash(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  std::optional<std::uint32_t> type;
  std::optional<std::vector<std::uint8_t>> hash;
  while (!r.AtEnd()) {
    const auto [field, wt] = r.Key();
    if (field == 1) {
      type = Uint32(r, wt, "hash_type");
    } else if (field == 2) {
      Expect(wt, kLengthDelimited, "hash");
      const auto b = r.LengthDelimited();
      hash.emplace(b.begin(), b.end());
    } else {
      r.Skip(wt);
    }
  }
  if (!type || !hash) throw ParseError("Hash lacks a required field");
  return Hash{*type, std::move(*hash)};
}

// Demands no field of its own; CheckInitPacket decides which missing ones matter.
InitCommand ParseInit(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  InitCommand init;
  while (!r.AtEnd()) {
    const auto [field, wt] = r.Key();
    switch (field) {
    case 1:
      init.fwVersion = Uint32(r, wt, "fw_version");
      break;
    case 2:
      init.hwVersion = Uint32(r, wt, "hw_version");
      break;
    case 3:
      if (wt == kLengthDelimited) { // packed
        // A repeated number may come packed in one block or as one field each, and both forms
        // append to the same list. The packed block 01 AC 02 gives 1 and 300.
        Reader packed(r.LengthDelimited());
        while (!packed.AtEnd()) init.sdReq.push_back(static_cast<std::uint32_t>(packed.Varint()));
      } else {
        init.sdReq.push_back(Uint32(r, wt, "sd_req"));
      }
      break;
    case 4:
      init.type = Uint32(r, wt, "type");
      break;
    case 5:
      init.sdSize = Uint32(r, wt, "sd_size");
      break;
    case 6:
      init.blSize = Uint32(r, wt, "bl_size");
      break;
    case 7:
      init.appSize = Uint32(r, wt, "app_size");
      break;
    case 8:
      Expect(wt, kLengthDelimited, "hash");
      init.hash = ParseHash(r.LengthDelimited());
      break;
    case 9:
      init.isDebug = Uint32(r, wt, "is_debug") != 0;
      break;
    case 10: {
      // BootValidation { required type = 1; required bytes = 2; }: checked for form only.
      Expect(wt, kLengthDelimited, "boot_validation");
      Reader bv(r.LengthDelimited());
      bool hasType = false;
      bool hasBytes = false;
      while (!bv.AtEnd()) {
        const auto [f, w] = bv.Key();
        if (f == 1) {
          // Read for its form and to move on; the value itself is not kept.
          Uint32(bv, w, "boot_validation.type");
          hasType = true;
        } else if (f == 2) {
          Expect(w, kLengthDelimited, "boot_validation.bytes");
          bv.LengthDelimited();
          hasBytes = true;
        } else {
          bv.Skip(w);
        }
      }
      if (!hasType || !hasBytes) throw ParseError("BootValidation lacks a required field");
      break;
    }
    default:
      r.Skip(wt);
      break;
    }
  }
  return init;
}

Command ParseCommand(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  Command cmd;
  while (!r.AtEnd()) {
    const auto [field, wt] = r.Key();
    if (field == 1) {
      cmd.opCode = Uint32(r, wt, "op_code");
    } else if (field == 2) {
      Expect(wt, kLengthDelimited, "init");
      cmd.init = ParseInit(r.LengthDelimited());
    } else if (field == 3) {
      Expect(wt, kLengthDelimited, "reset");
      // Only the presence of the reset message is recorded; its contents are passed over unparsed.
      r.LengthDelimited();
      cmd.hasReset = true;
    } else {
      r.Skip(wt);
    }
  }
  return cmd;
}

SignedCommand ParseSignedCommand(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  // The spans only mark places in the input. Parsing and copying wait until the loop has ended, so
  // just the last command field is parsed.
  std::optional<std::span<const std::uint8_t>> command;
  std::optional<std::uint32_t> sigType;
  std::optional<std::span<const std::uint8_t>> signature;
  while (!r.AtEnd()) {
    const auto [field, wt] = r.Key();
    if (field == 1) {
      Expect(wt, kLengthDelimited, "signed_command.command");
      command = r.LengthDelimited();
    } else if (field == 2) {
      sigType = Uint32(r, wt, "signature_type");
    } else if (field == 3) {
      Expect(wt, kLengthDelimited, "signature");
      signature = r.LengthDelimited();
    } else {
      r.Skip(wt);
    }
  }
  if (!command) throw ParseError("SignedCommand lacks its command");
  SignedCommand sc;
  sc.command = ParseCommand(*command);
  // The raw bytes are kept beside the parsed command because the signature is verified over them.
  sc.commandBytes.assign(command->begin(), command->end());
  sc.signatureType = sigType;
  // An absent signature stays distinct from an empty one.
  if (signature) sc.signature.emplace(signature->begin(), signature->end());
  return sc;
}

} // namespace

// Returns either a packet or an error text. Empty input is a valid message with neither command,
// so it parses here and is refused later by CheckInitPacket.
ParseResult ParsePacket(std::span<const std::uint8_t> bytes) {
  ParseResult result;
  try {
    Reader r(bytes);
    Packet packet;
    while (!r.AtEnd()) {
      const auto [field, wt] = r.Key();
      if (field == 1) {
        Expect(wt, kLengthDelimited, "command");
        packet.command = ParseCommand(r.LengthDelimited());
      } else if (field == 2) {
        Expect(wt, kLengthDelimited, "signed_command");
        packet.signedCommand = ParseSignedCommand(r.LengthDelimited());
      } else {
        r.Skip(wt);
      }
    }
    // Assigned only after the whole input was read, so a failure halfway never exposes a partly
    // filled packet.
    result.packet = std::move(packet);
  } catch (const ParseError& e) {
    result.error = e.what();
  }
  return result;
}

} // namespace zolsim::init
