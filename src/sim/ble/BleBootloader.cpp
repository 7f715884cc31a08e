/*
 * Turns a stream of SLIP-encoded host bytes into DFU responses, holding the state of one simulated
 * device in memory. Each decoded frame is dispatched by its opcode to a handler, which changes the
 * shared object state and appends at most one response to the output. A transfer must first
 * create, write and execute a command object, whose signed init packet is checked; only then may
 * data objects be created, written and executed one after another. When the executed data reaches
 * the announced image size, its SHA-256 decides whether the transfer completes. Offsets, checksums
 * and the last accepted init packet stay available between requests, which lets a host resume.
 */
#include "sim/ble/BleBootloader.h"

#include "sim/ble/DfuCodes.h"
#include "sim/ble/InitPacket.h"
#include "sim/ble/InitSignature.h"
#include "sim/ble/SlipCodec.h"

#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace zolsim {

using dfu::ExtError;
using dfu::ObjectType;
using dfu::Op;
using dfu::Result;

namespace {

// Control requests are at most 6 bytes; even a tiny configured MTU must let them through.
constexpr std::size_t cMinFrameLimit = 16;
// The length check in CheckInitPacket and the digest arrays share this size, so the reversed copy
// of a hash fills its array exactly.
constexpr std::size_t cSha256Size = 32;

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // With Z_NULL zlib returns its start value, 0, so an object without bytes reports checksum 0.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes the length as uInt; feed large buffers in pieces.
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), UINT_MAX);
    crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<std::uint32_t>(crc);
}

std::string Hex(std::uint8_t b) {
  static constexpr char cDigits[] = "0123456789ABCDEF";
  return std::string{'0', 'x', cDigits[b >> 4], cDigits[b & 15]};
}

// Appends the low byte first: 4096 (0x1000) becomes 00 10 00 00.
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Reads exactly four bytes without a length check, so the caller must guarantee them; OnCreate
// does so by insisting on 6-byte requests. The bytes 00 10 00 00 give 4096.
std::uint32_t Le32(std::span<const std::uint8_t> b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// An executed, accepted init packet and what it says about the image.
struct AcceptedInit {
  // Kept whole so that ExecuteCommand can tell a repeated init packet from a different one by
  // comparing bytes.
  std::vector<std::uint8_t> packet; // the command object bytes as executed
  std::optional<std::uint32_t> fwVersion;
  // Never 0 in an accepted packet, because CheckInitPacket refuses that; ExecuteData compares the
  // executed length with it to find the end of the image.
  std::size_t imageSize = 0;
  std::array<std::uint8_t, cSha256Size> imageSha256{}; // in natural order
};

// Outcome of checking an init packet: either accepted, or a refusal (result, extended code, text).
struct InitCheck {
  std::optional<AcceptedInit> accepted;
  // Looked at only when accepted is empty and ext is not set; a refusal with an extended code is
  // answered through RespondExt instead.
  Result result = Result::Success;
  std::optional<ExtError> ext;
  std::string reason;
};

InitCheck Refuse(Result r, std::optional<ExtError> ext, std::string reason) {
  InitCheck c;
  c.result = r;
  c.ext = ext;
  c.reason = std::move(reason);
  return c;
}

// The size of the image an init command announces, by its firmware type (0 when it announces none).
std::optional<std::size_t> AnnouncedSize(const init::InitCommand& ic) {
  const auto v = [](const std::optional<std::uint32_t>& x) -> std::size_t { return x.value_or(0); };
  // A missing type counts as 0. Values outside the listed types leave the switch and yield
  // nullopt, which the caller reports differently from a size of 0.
  switch (static_cast<init::FwType>(ic.type.value_or(0))) {
  case init::FwType::Application:
  case init::FwType::ExternalApplication:
    return v(ic.appSize);
  case init::FwType::SoftDevice:
    return v(ic.sdSize);
  case init::FwType::Bootloader:
    return v(ic.blSize);
  case init::FwType::SoftDeviceBootloader:
    // Both parts arrive in one image, so their sizes add up: 150000 and 24000 bytes announce
    // 174000. The lambda has already widened them to size_t before the addition.
    return v(ic.sdSize) + v(ic.blSize);
  }
  return std::nullopt;
}

// Checks run from the outside in: message form, signature, then the meaning of the command. The
// first failure decides the answer, so a packet with both a bad signature and a wrong hash type is
// refused for the signature. Nothing in the bootloader state changes here; ExecuteCommand applies
// the outcome.
InitCheck CheckInitPacket(std::span<const std::uint8_t> bytes, const InitSignatureVerifier& verifier) {
  const init::ParseResult parsed = init::ParsePacket(bytes);
  if (!parsed.packet) {
    return Refuse(Result::ExtendedError, ExtError::InitCommandInvalid,
                  "init packet is not a valid Packet message: " + parsed.error);
  }
  const init::Packet& packet = *parsed.packet;
  if (!packet.signedCommand) {
    // An unsigned command gets its own code, so that a host can tell it from a packet without any
    // command.
    if (packet.command) {
      return Refuse(Result::ExtendedError, ExtError::SignatureMissing, "init packet is not signed");
    }
    return Refuse(Result::ExtendedError, ExtError::InitCommandInvalid, "init packet holds no command");
  }
  const init::SignedCommand& sc = *packet.signedCommand;
  // An empty optional compares unequal to every value, so a missing signature type is refused here
  // too.
  if (sc.signatureType != static_cast<std::uint32_t>(init::SignatureType::EcdsaP256Sha256)) {
    return Refuse(Result::ExtendedError, ExtError::WrongSignatureType,
                  sc.signatureType ? "signature type " + std::to_string(*sc.signatureType) + " is not supported"
                                   : "init packet names no signature type");
  }
  if (!sc.signature || sc.signature->empty()) {
    return Refuse(Result::ExtendedError, ExtError::SignatureMissing, "init packet carries no signature");
  }
  // Asked before Verify so that the refusal text names the key problem instead of blaming the
  // signature.
  if (!verifier.HasKey()) {
    return Refuse(Result::InvalidSignature, std::nullopt, "signature cannot be checked: " + verifier.KeyError());
  }
  // A raw P-256 signature is two 32-byte numbers, r and s, hence 64 bytes.
  if (sc.signature->size() != 64) {
    return Refuse(Result::InvalidSignature, std::nullopt,
                  "signature is " + std::to_string(sc.signature->size()) + " bytes, not 64");
  }
  // The signature covers the command's bytes exactly as they were received. Encoding the parsed
  // fields again could give different bytes and make a good signature fail.
  if (!verifier.Verify(sc.commandBytes, *sc.signature)) {
    return Refuse(Result::InvalidSignature, std::nullopt, "signature does not match the public key");
  }

  const init::Command& cmd = sc.command;
  // The substitute value sends a missing op code down the same path as a wrong one. Testing
  // cmd.init as well is what allows the dereference below.
  if (cmd.opCode.value_or(0xFFFFFFFFu) != static_cast<std::uint32_t>(init::OpCode::Init) || !cmd.init) {
    return Refuse(Result::ExtendedError, ExtError::InitCommandInvalid, "command is not an init command");
  }
  const init::InitCommand& ic = *cmd.init;
  const std::optional<std::size_t> size = AnnouncedSize(ic);
  if (!size) {
    return Refuse(Result::ExtendedError, ExtError::InitCommandInvalid,
                  "unknown firmware type " + std::to_string(*ic.type));
  }
  if (*size == 0) {
    return Refuse(Result::ExtendedError, ExtError::InitCommandInvalid,
                  "init command announces no image size for its firmware type");
  }
  if (!ic.hash) {
    return Refuse(Result::ExtendedError, ExtError::InitCommandInvalid, "init command carries no hash");
  }
  if (ic.hash->type != static_cast<std::uint32_t>(init::HashType::Sha256)) {
    return Refuse(Result::ExtendedError, ExtError::WrongHashType,
                  "hash type " + std::to_string(ic.hash->type) + " is not supported");
  }
  // The reversed copy below writes as many bytes as the hash holds, so any length other than 32
  // must be stopped before it.
  if (ic.hash->bytes.size() != cSha256Size) {
    return Refuse(Result::ExtendedError, ExtError::InitCommandInvalid,
                  "SHA-256 hash is " + std::to_string(ic.hash->bytes.size()) + " bytes, not 32");
  }

  AcceptedInit a;
  // A copy is needed: the span views the command buffer, which later writes and creates change.
  a.packet.assign(bytes.begin(), bytes.end());
  a.fwVersion = ic.fwVersion;
  a.imageSize = *size;
  // The packet stores the digest with its bytes in reverse order.
  std::reverse_copy(ic.hash->bytes.begin(), ic.hash->bytes.end(), a.imageSha256.begin());
  InitCheck ok;
  ok.accepted = std::move(a);
  return ok;
}

} // namespace

// All state of the bootloader. The handlers rely on two rules: initValid is only true while init
// holds a value, and committed never exceeds image.size(). Bytes of the image between committed
// and its end are received but not executed.
struct BleBootloader::Impl {
  Impl(BleFaults f, std::span<const std::uint8_t> key, BleLimits l)
      : faults(f), limits(l), verifier(key), decoder(std::max<std::size_t>(l.mtu, cMinFrameLimit)),
        badEscapePending(f.badEscapeInFrame) {
    // PreloadDataObject divides by this limit, so it must not be 0.
    limits.maxDataSize = std::max<std::uint32_t>(limits.maxDataSize, 1);
  }

  BleFaults faults;
  BleLimits limits;
  InitSignatureVerifier verifier;
  SlipDecoder decoder;

  // Command object: the bytes received; its announced size (none for a preloaded object).
  std::vector<std::uint8_t> command;
  // Without a size, writes are bounded by maxCommandSize and Execute skips the completeness check.
  std::optional<std::size_t> commandSize;
  // Survives the creation of a new command object and the refusal of a later packet, so the
  // comparison in ExecuteCommand still has the packet that the image belongs to.
  std::optional<AcceptedInit> init; // the last accepted init packet
  bool initValid = false;           // the command object as it stands was executed and accepted

  // Data object stream: every byte received; the end of the last executed object; the end of the
  // object now open (created or preloaded, not yet executed).
  std::vector<std::uint8_t> image;
  // Advances only in ExecuteData, apart from preloads and resets; the next data object is created
  // at this offset.
  std::size_t committed = 0;
  std::optional<std::size_t> objectEnd;
  // Set only after the digest matched and cleared by ResetData.
  bool completed = false;

  std::optional<ObjectType> current; // the object created or selected last: where writes go
  // 0 turns the unsolicited checksum responses off.
  std::uint16_t prnInterval = 0;
  std::uint32_t packetsSinceNotification = 0;
  bool badEscapePending;
  std::string lastRefusal;

  void Refused(std::string why) { lastRefusal = std::move(why); }

  // Every response passes through here, so the escape fault hits whichever response happens to be
  // first.
  void Send(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
    if (badEscapePending) {
      // The first frame goes out once with an escape byte followed by a byte that is no escape
      // code; a receiver drops it up to its END. The intact frame follows.
      badEscapePending = false;
      std::vector<std::uint8_t> encoded;
      SlipEncode(frame, encoded);
      out.push_back(encoded.front()); // 0x60: never escaped
      out.push_back(cSlipEsc);
      out.push_back(0x00);
      out.insert(out.end(), encoded.begin() + 1, encoded.end());
    }
    SlipEncode(frame, out);
  }

  // Builds response marker, request opcode, result and payload. A successful ping with id 7 is
  // answered 60 09 01 07 before SLIP encoding.
  void Respond(std::vector<std::uint8_t>& out, std::uint8_t op, Result r, std::span<const std::uint8_t> payload = {}) {
    std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(Op::Response), op, static_cast<std::uint8_t>(r)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    Send(out, frame);
  }

  // The span points at a local byte, which is fine because Respond copies the payload before
  // returning. A missing signature on Execute gives 60 04 0B 08.
  void RespondExt(std::vector<std::uint8_t>& out, std::uint8_t op, ExtError e) {
    const std::uint8_t code = static_cast<std::uint8_t>(e);
    Respond(out, op, Result::ExtendedError, std::span<const std::uint8_t>(&code, 1));
  }

  // Offset and CRC-32 of all bytes received for an object type.
  std::vector<std::uint8_t> OffsetAndCrc(ObjectType t) const {
    std::vector<std::uint8_t> p;
    PutOffsetAndCrc(p, t);
    return p;
  }

  // Appends rather than replaces, because OnReadObject has already put the maximum size in front.
  // The offset counts bytes that are received but not yet executed, which is what a resuming host
  // needs to continue a partial object.
  void PutOffsetAndCrc(std::vector<std::uint8_t>& p, ObjectType t) const {
    const std::vector<std::uint8_t>& bytes = t == ObjectType::Command ? command : image;
    PutLe32(p, static_cast<std::uint32_t>(bytes.size()));
    PutLe32(p, Crc32(bytes));
  }

  // An object left open by a preload may reach past the end of the image once that is known.
  void ClampOpenObject() {
    // With 4096-byte objects and 9000 preloaded bytes the open object ends at 12288. An init
    // packet announcing 10000 bytes pulls that end back to 10000; otherwise the shorter last
    // object could never be complete.
    if (init && objectEnd && *objectEnd > init->imageSize) objectEnd = init->imageSize;
  }

  // Leaves init, initValid and current alone, so after a failed image the host can create data
  // objects from offset 0 again without sending the init packet once more.
  void ResetData() {
    image.clear();
    committed = 0;
    objectEnd.reset();
    completed = false;
  }

  void HandleFrame(std::span<const std::uint8_t> req, std::vector<std::uint8_t>& out);
  void OnCreate(std::span<const std::uint8_t> req, std::vector<std::uint8_t>& out);
  void OnSetPrn(std::span<const std::uint8_t> req, std::vector<std::uint8_t>& out);
  void OnCalcChecksum(std::vector<std::uint8_t>& out);
  void OnExecute(std::vector<std::uint8_t>& out);
  void ExecuteCommand(std::vector<std::uint8_t>& out);
  void ExecuteData(std::vector<std::uint8_t>& out);
  void OnReadObject(std::span<const std::uint8_t> req, std::vector<std::uint8_t>& out);
  void OnWrite(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);
  void OnPing(std::span<const std::uint8_t> req, std::vector<std::uint8_t>& out);
};

// Reads the opcode from the first byte, so the frame must not be empty. Handlers that need
// operands get the whole request and check its length themselves.
void BleBootloader::Impl::HandleFrame(std::span<const std::uint8_t> req, std::vector<std::uint8_t>& out) {
  const std::uint8_t op = req[0];
  switch (static_cast<Op>(op)) {
  case Op::CreateObject:
    OnCreate(req, out);
    return;
  case Op::SetPrn:
    OnSetPrn(req, out);
    return;
  case Op::CalcChecksum:
    if (req.size() != 1) {
      Respond(out, op, Result::InvalidParameter);
      return;
    }
    OnCalcChecksum(out);
    return;
  case Op::Execute:
    if (req.size() != 1) {
      Respond(out, op, Result::InvalidParameter);
      return;
    }
    OnExecute(out);
    return;
  case Op::ReadObject:
    OnReadObject(req, out);
    return;
  case Op::GetSerialMtu: {
    if (req.size() != 1) {
      Respond(out, op, Result::InvalidParameter);
      return;
    }
    std::vector<std::uint8_t> p;
    PutLe16(p, limits.mtu);
    Respond(out, op, Result::Success, p);
    return;
  }
  case Op::WriteObject:
    // The opcode is cut off here, so OnWrite sees only object bytes.
    OnWrite(req.subspan(1), out);
    return;
  case Op::Ping:
    OnPing(req, out);
    return;
  // These two share the refusal below with every opcode that has no case.
  case Op::ReadError:
  case Op::Response:
    break;
  }
  Refused("opcode " + Hex(op) + " is not supported");
  Respond(out, op, Result::NotSupported);
}

void BleBootloader::Impl::OnCreate(std::span<const std::uint8_t> req, std::vector<std::uint8_t>& out) {
  const std::uint8_t op = req[0];
  if (req.size() != 6) {
    Refused("CreateObject with " + std::to_string(req.size()) + " bytes");
    Respond(out, op, Result::InvalidParameter);
    return;
  }
  const std::uint8_t type = req[1];
  // The request 01 02 00 10 00 00 asks for a data object (type 2) of 4096 bytes.
  const std::uint32_t size = Le32(req.subspan(2, 4));
  packetsSinceNotification = 0;
  if (type == static_cast<std::uint8_t>(ObjectType::Command)) {
    if (size > limits.maxCommandSize) {
      Refused("command object of " + std::to_string(size) + " bytes exceeds the maximum " +
              std::to_string(limits.maxCommandSize));
      Respond(out, op, Result::InsufficientResources);
      return;
    }
    // The size check comes first, so a refused create leaves the previous command object and the
    // current selection as they were.
    command.clear();
    commandSize = size;
    // Data objects are blocked until the new command object has been executed, although init still
    // remembers the earlier packet.
    initValid = false;
    current = ObjectType::Command;
    Respond(out, op, Result::Success);
    return;
  }
  if (type == static_cast<std::uint8_t>(ObjectType::Data)) {
    // This test also guards the uses of init below, which holds a value whenever initValid is
    // true.
    if (!initValid) {
      Refused("data object created before a valid init packet was executed");
      Respond(out, op, Result::OperationNotPermitted);
      return;
    }
    if (size == 0) {
      Refused("data object of 0 bytes");
      Respond(out, op, Result::InvalidParameter);
      return;
    }
    // The announced image size bounds the last object: with 10000 bytes in all and 8192 executed,
    // 1808 bytes still fit and 1809 do not.
    if (size > limits.maxDataSize || committed + size > init->imageSize) {
      Refused("data object of " + std::to_string(size) + " bytes at offset " + std::to_string(committed) +
              " does not fit (maximum " + std::to_string(limits.maxDataSize) + ", image " +
              std::to_string(init->imageSize) + " bytes)");
      Respond(out, op, Result::InsufficientResources);
      return;
    }
    // A new object always starts where the last executed one ended; bytes received after that
    // point and never executed are dropped.
    image.resize(committed);
    // An absolute offset in the image, not a length, so it can be compared directly with
    // image.size().
    objectEnd = committed + size;
    current = ObjectType::Data;
    Respond(out, op, Result::Success);
    return;
  }
  Refused("CreateObject of unknown type " + std::to_string(type));
  Respond(out, op, Result::UnsupportedType);
}

void BleBootloader::Impl::OnSetPrn(std::span<const std::uint8_t> req, std::vector<std::uint8_t>& out) {
  if (req.size() != 3) {
    Respond(out, req[0], Result::InvalidParameter);
    return;
  }
  // The interval is little-endian: the request 02 0C 00 asks for a checksum after every 12 writes.
  prnInterval = static_cast<std::uint16_t>(req[1] | req[2] << 8);
  packetsSinceNotification = 0;
  Respond(out, req[0], Result::Success);
}

void BleBootloader::Impl::OnCalcChecksum(std::vector<std::uint8_t>& out) {
  const auto op = static_cast<std::uint8_t>(Op::CalcChecksum);
  packetsSinceNotification = 0;
  // Only the explicit request goes unanswered; the periodic responses sent by OnWrite are not
  // affected.
  if (faults.noChecksumAnswer) {
    Refused("CalcChecSum left unanswered (fault)");
    return;
  }
  if (!current) {
    Refused("CalcChecSum before any object was created or selected");
    Respond(out, op, Result::OperationNotPermitted);
    return;
  }
  Respond(out, op, Result::Success, OffsetAndCrc(*current));
}

// The request names no object type, so the object created or selected last decides what is
// executed. A host that selects the command object with ReadObject during a data transfer executes
// the command object next.
void BleBootloader::Impl::OnExecute(std::vector<std::uint8_t>& out) {
  packetsSinceNotification = 0;
  if (!current) {
    Refused("Execute before any object was created or selected");
    Respond(out, static_cast<std::uint8_t>(Op::Execute), Result::OperationNotPermitted);
    return;
  }
  if (*current == ObjectType::Command) {
    ExecuteCommand(out);
  } else {
    ExecuteData(out);
  }
}

void BleBootloader::Impl::ExecuteCommand(std::vector<std::uint8_t>& out) {
  const auto op = static_cast<std::uint8_t>(Op::Execute);
  // The simulated refusal comes before any check and leaves init and initValid untouched.
  if (faults.extendedErrorOnInitExecute) {
    Refused("init packet refused with extended error " + std::to_string(*faults.extendedErrorOnInitExecute) +
            " (fault)");
    RespondExt(out, op, static_cast<ExtError>(*faults.extendedErrorOnInitExecute));
    return;
  }
  // A preloaded object has no announced size, so a truncated one gets past this point and is
  // judged by CheckInitPacket.
  if (commandSize && command.size() != *commandSize) {
    Refused("command object incomplete: " + std::to_string(command.size()) + " of " + std::to_string(*commandSize) +
            " bytes");
    Respond(out, op, Result::OperationNotPermitted);
    return;
  }
  InitCheck check = CheckInitPacket(command, verifier);
  if (!check.accepted) {
    Refused(check.reason);
    // Only permission to transfer data is withdrawn; init and the received image stay for a later
    // attempt with the right packet.
    initValid = false;
    if (check.ext) {
      RespondExt(out, op, *check.ext);
    } else {
      Respond(out, op, check.result);
    }
    return;
  }
  // The same init packet again (a resumed run) keeps the image received so far; another one starts
  // the image afresh. Without an earlier init packet, bytes already held (preloaded) are kept.
  const bool same = init && init->packet == check.accepted->packet;
  const bool hadInit = init.has_value();
  init = std::move(check.accepted);
  initValid = true;
  // Bytes beyond the announced size cannot belong to this image, so they cause a fresh start even
  // when no earlier init packet is known.
  if ((hadInit && !same) || image.size() > init->imageSize) ResetData();
  // Only now is the image size known for data that was preloaded before any init packet.
  ClampOpenObject();
  Respond(out, op, Result::Success);
}

void BleBootloader::Impl::ExecuteData(std::vector<std::uint8_t>& out) {
  const auto op = static_cast<std::uint8_t>(Op::Execute);
  if (!initValid) {
    Refused("data object executed before a valid init packet");
    Respond(out, op, Result::OperationNotPermitted);
    return;
  }
  if (objectEnd) {
    // The object stays open and committed stays 0, so repeating Execute is refused again.
    if (faults.extendedErrorOnDataExecute && committed == 0) {
      Refused("first data object refused with extended error " + std::to_string(*faults.extendedErrorOnDataExecute) +
              " (fault)");
      RespondExt(out, op, static_cast<ExtError>(*faults.extendedErrorOnDataExecute));
      return;
    }
    // An object is executed whole or not at all; after this refusal the host can still write the
    // remaining bytes and execute again.
    if (image.size() != *objectEnd) {
      Refused("data object incomplete: offset " + std::to_string(image.size()) + ", object ends at " +
              std::to_string(*objectEnd));
      Respond(out, op, Result::OperationNotPermitted);
      return;
    }
    committed = *objectEnd;
    objectEnd.reset();
  } else if (image.size() != committed) {
    Refused("data bytes pending without an open object");
    Respond(out, op, Result::OperationNotPermitted);
    return;
  }
  // Also reached without an open object, for example when a preloaded image consists of whole
  // executed objects; an Execute then triggers the final check. Once completed is set, a repeated
  // Execute succeeds without hashing again.
  if (committed == init->imageSize && !completed) {
    std::array<std::uint8_t, cSha256Size> digest{};
    SHA256(image.data(), image.size(), digest.data());
    if (digest != init->imageSha256) {
      Refused("SHA-256 of the received image does not match the init packet; image discarded");
      // Without the reset, committed would stay at the image size and no further data object could
      // be created.
      ResetData();
      RespondExt(out, op, ExtError::VerificationFailed);
      return;
    }
    completed = true;
  }
  Respond(out, op, Result::Success);
}

// More than a query: it also makes the named type current, so later writes, checksums and executes
// apply to it. The payload is 12 bytes: maximum object size, offset and CRC-32.
void BleBootloader::Impl::OnReadObject(std::span<const std::uint8_t> req, std::vector<std::uint8_t>& out) {
  const std::uint8_t op = req[0];
  if (req.size() != 2) {
    Respond(out, op, Result::InvalidParameter);
    return;
  }
  packetsSinceNotification = 0;
  std::vector<std::uint8_t> p;
  if (req[1] == static_cast<std::uint8_t>(ObjectType::Command)) {
    current = ObjectType::Command;
    PutLe32(p, limits.maxCommandSize);
  } else if (req[1] == static_cast<std::uint8_t>(ObjectType::Data)) {
    current = ObjectType::Data;
    PutLe32(p, limits.maxDataSize);
  } else {
    Refused("ReadObject of unknown type " + std::to_string(req[1]));
    Respond(out, op, Result::UnsupportedType);
    return;
  }
  PutOffsetAndCrc(p, *current);
  Respond(out, op, Result::Success, p);
}

void BleBootloader::Impl::OnWrite(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  // Writes are never answered; a refused write shows in the next checksum.
  if (current == ObjectType::Command) {
    const std::size_t limit = commandSize.value_or(limits.maxCommandSize);
    // A write is stored whole or not at all. With 500 of 512 bytes present, a write of 20 leaves
    // the offset at 500.
    if (command.size() + data.size() > limit) {
      Refused("write of " + std::to_string(data.size()) + " bytes beyond the command object (" + std::to_string(limit) +
              " bytes)");
    } else {
      command.insert(command.end(), data.begin(), data.end());
      initValid = false; // the object changed: it must be executed again
    }
  } else if (current == ObjectType::Data) {
    if (!initValid) {
      Refused("data written before a valid init packet was executed");
    } else if (!objectEnd || image.size() + data.size() > *objectEnd) {
      Refused("write of " + std::to_string(data.size()) + " bytes at offset " + std::to_string(image.size()) +
              " beyond the open data object");
    } else {
      image.insert(image.end(), data.begin(), data.end());
    }
  } else {
    Refused("write before any object was created or selected");
  }

  // Refused writes count too, which keeps the rhythm the host expects and shows it an offset that
  // has not moved.
  ++packetsSinceNotification;
  if (prnInterval != 0 && packetsSinceNotification >= prnInterval) {
    packetsSinceNotification = 0;
    // The periodic response carries the CalcChecksum opcode and looks just like the answer to an
    // explicit request.
    if (current) Respond(out, static_cast<std::uint8_t>(Op::CalcChecksum), Result::Success, OffsetAndCrc(*current));
  }
}

void BleBootloader::Impl::OnPing(std::span<const std::uint8_t> req, std::vector<std::uint8_t>& out) {
  const std::uint8_t op = req[0];
  if (req.size() != 2) {
    Respond(out, op, Result::InvalidParameter);
    return;
  }
  if (faults.pingResultNotSupported) {
    Respond(out, op, Result::NotSupported);
    return;
  }
  // The cast wraps the altered id within one byte, so 255 becomes 0 and still differs from the
  // request.
  const std::uint8_t id = faults.wrongPingId ? static_cast<std::uint8_t>(req[1] + 1) : req[1];
  Respond(out, op, Result::Success, std::span<const std::uint8_t>(&id, 1));
}

BleBootloader::BleBootloader(BleFaults faults, std::vector<std::uint8_t> publicKey, BleLimits limits)
    : impl_(std::make_unique<Impl>(faults, publicKey, limits)) {
  // Makes the key problem visible in LastRefusal() before any request arrives; later refusals
  // overwrite it.
  if (!impl_->verifier.HasKey()) impl_->Refused(impl_->verifier.KeyError());
}

BleBootloader::~BleBootloader() = default;

// The decoder keeps its state between calls, so a frame may be split anywhere, and one call may
// handle several frames with their responses appended in order.
void BleBootloader::OnHostBytes(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  for (std::uint8_t b : in) {
    switch (impl_->decoder.Push(b)) {
    case SlipDecoder::Event::Frame:
      impl_->HandleFrame(impl_->decoder.Frame(), out);
      break;
    // A dropped frame gets no response; only the refusal text records it.
    case SlipDecoder::Event::Dropped:
      impl_->Refused(impl_->decoder.LastDropWasOversize() ? "request frame longer than the MTU dropped"
                                                          : "request frame with an invalid escape dropped");
      break;
    case SlipDecoder::Event::None:
      break;
    }
  }
}

// The notification interval and the selected object also survive; only the count of writes starts
// again.
void BleBootloader::OnLineReset() {
  impl_->decoder.Reset();
  impl_->packetsSinceNotification = 0;
}

// Bytes beyond maxCommandSize are cut off. The selection does not change, so the host has to
// select the object, for example with ReadObject, before executing it.
void BleBootloader::PreloadCommandObject(std::span<const std::uint8_t> bytes) {
  Impl& d = *impl_;
  const std::size_t n = std::min<std::size_t>(bytes.size(), d.limits.maxCommandSize);
  d.command.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  d.commandSize.reset();
  d.initValid = false;
}

void BleBootloader::PreloadDataObject(std::span<const std::uint8_t> bytes, bool lastObjectExecuted) {
  Impl& d = *impl_;
  d.ResetData();
  d.image.assign(bytes.begin(), bytes.end());
  const std::size_t m = d.limits.maxDataSize;
  // Rounds down to whole objects: 9000 bytes with a maximum of 4096 give 2 * 4096 = 8192 executed
  // bytes.
  d.committed = bytes.size() / m * m;
  // Reopens the last whole object: 8192 bytes give committed 4096 and an open object ending at
  // 8192. A partial tail is open anyway, and an empty preload has nothing to reopen.
  if (!lastObjectExecuted && d.committed == bytes.size() && d.committed != 0) d.committed -= m;
  // Assumes a full-size object; ClampOpenObject shortens it now if the image size is known, or
  // later when an init packet is accepted.
  if (d.committed != bytes.size()) d.objectEnd = d.committed + m;
  d.ClampOpenObject();
}

bool BleBootloader::Completed() const { return impl_->completed; }

// Also empty after completion if the init packet carried no version.
std::optional<std::uint32_t> BleBootloader::FirmwareVersion() const {
  if (!impl_->completed || !impl_->init) return std::nullopt;
  return impl_->init->fwVersion;
}

// Includes bytes not yet executed. The reference follows the live buffer, so its contents change
// with later requests.
const std::vector<std::uint8_t>& BleBootloader::ReceivedImage() const { return impl_->image; }

const std::string& BleBootloader::LastRefusal() const { return impl_->lastRefusal; }

} // namespace zolsim
