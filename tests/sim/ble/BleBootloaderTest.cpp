// The simulated BLE bootloader driven by a hand-written host: SLIP-framed requests in, responses out.
#include "sim/ble/BleBootloader.h"
#include "sim/ble/DfuTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace zolsim::test {
namespace {

constexpr std::uint8_t cCommand = 1;
constexpr std::uint8_t cData = 2;
constexpr std::uint8_t cSuccess = 1;
constexpr std::uint8_t cNotSupported = 2;
constexpr std::uint8_t cInvalidParameter = 3;
constexpr std::uint8_t cInsufficientResources = 4;
constexpr std::uint8_t cInvalidSignature = 6;
constexpr std::uint8_t cUnsupportedType = 7;
constexpr std::uint8_t cNotPermitted = 8;
constexpr std::uint8_t cExtendedError = 11;
constexpr std::size_t cMaxData = 4096;

// One key pair serves the whole test program. Target hands its public half to the bootloader and
// the tests sign with the same object, so a signature made here verifies there.
const SigningKey& Key() {
  static const SigningKey key;
  return key;
}

// Shifts give little-endian order whatever the byte order of the machine: 4096 becomes 00 10 00
// 00.
Bytes Le32Bytes(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// Payload of a checksum answer: offset and CRC-32 of the bytes held.
Bytes OffsetCrc(std::span<const std::uint8_t> held) {
  // An empty span gives eight zero bytes, since the CRC-32 of no data is 0. That is how a target
  // holding nothing answers.
  Bytes p = Le32Bytes(static_cast<std::uint32_t>(held.size()));
  const Bytes crc = Le32Bytes(Crc32(held));
  p.insert(p.end(), crc.begin(), crc.end());
  return p;
}

// Payload of a select answer: maximum size, offset, CRC-32.
Bytes SelectPayload(std::uint32_t maxSize, std::span<const std::uint8_t> held) {
  Bytes p = Le32Bytes(maxSize);
  const Bytes oc = OffsetCrc(held);
  p.insert(p.end(), oc.begin(), oc.end());
  return p;
}

Response ExecuteOk() { return Response{0x04, cSuccess, {}}; }
Response ExecuteExt(std::uint8_t code) { return Response{0x04, cExtendedError, {code}}; }

struct Target {
  explicit Target(BleFaults faults = {}, BleLimits limits = {}) : boot(faults, Key().PublicKey(), limits), host(boot) {}
  BleBootloader boot;
  Host host;
};

// A fresh command object holding init, executed.
Response SendInit(Host& host, const Bytes& init) {
  host.Select(cCommand);
  return host.SendObject(cCommand, init, {});
}

// image[from..] as data objects of at most maxSize bytes, each executed; stops at the first refusal.
Response SendImageFrom(Host& host, const Bytes& image, std::size_t from, std::size_t maxSize = cMaxData) {
  Response last = ExecuteOk();
  for (std::size_t i = from; i < image.size() && last.result == cSuccess; i += maxSize) {
    const std::size_t n = std::min(maxSize, image.size() - i);
    last = host.SendObject(cData, std::span(image).subspan(i, n), std::span(image).first(i));
  }
  return last;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(BleBootloaderWire, AnswersSimpleRequestsByteExact) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes out;
  };
  const Case cases[] = {
      {"ping", {0x09, 0x01, 0xC0}, {0x60, 0x09, 0x01, 0x01, 0xC0}},
      {"ping id that needs escaping", {0x09, 0xDB, 0xDC, 0xC0}, {0x60, 0x09, 0x01, 0xDB, 0xDC, 0xC0}},
      {"ping id 0xDB", {0x09, 0xDB, 0xDD, 0xC0}, {0x60, 0x09, 0x01, 0xDB, 0xDD, 0xC0}},
      {"MTU", {0x07, 0xC0}, {0x60, 0x07, 0x01, 0x83, 0x00, 0xC0}},
      {"SetPRN 0", {0x02, 0x00, 0x00, 0xC0}, {0x60, 0x02, 0x01, 0xC0}},
      {"select command object on a fresh target",
       {0x06, 0x01, 0xC0},
       {0x60, 0x06, 0x01, 0x00, 0x02, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
      {"select data object on a fresh target",
       {0x06, 0x02, 0xC0},
       {0x60, 0x06, 0x01, 0x00, 0x10, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
      {"select unknown type", {0x06, 0x03, 0xC0}, {0x60, 0x06, cUnsupportedType, 0xC0}},
      {"ReadError is not supported", {0x05, 0xC0}, {0x60, 0x05, cNotSupported, 0xC0}},
      {"unknown opcode", {0x42, 0x01, 0xC0}, {0x60, 0x42, cNotSupported, 0xC0}},
      {"ping without id", {0x09, 0xC0}, {0x60, 0x09, cInvalidParameter, 0xC0}},
      {"create with a short size", {0x01, 0x01, 0x10, 0xC0}, {0x60, 0x01, cInvalidParameter, 0xC0}},
      {"leading END and empty frames are ignored", {0xC0, 0xC0, 0x09, 0x05, 0xC0}, {0x60, 0x09, 0x01, 0x05, 0xC0}},
      {"frame with an invalid escape is dropped up to its END",
       {0x09, 0xDB, 0x01, 0x07, 0xC0, 0x09, 0x02, 0xC0},
       {0x60, 0x09, 0x01, 0x02, 0xC0}},
      {"END right after an escape drops the frame",
       {0x09, 0xDB, 0xC0, 0x09, 0x03, 0xC0},
       {0x60, 0x09, 0x01, 0x03, 0xC0}},
  };
  for (const Case& c : cases) {
    Target t;
    Bytes out;
    t.boot.OnHostBytes(c.in, out);
    EXPECT_EQ(out, c.out) << c.name;
  }
}

TEST(BleBootloaderWire, PingFaults) {
  struct Case {
    const char* name;
    BleFaults faults;
    Response expected;
  };
  BleFaults wrongId;
  wrongId.wrongPingId = true;
  BleFaults result2;
  result2.pingResultNotSupported = true;
  const Case cases[] = {
      {"none", {}, {0x09, cSuccess, {0x2A}}},
      {"wrong id", wrongId, {0x09, cSuccess, {0x2B}}},
      {"result NotSupported", result2, {0x09, cNotSupported, {}}},
  };
  for (const Case& c : cases) {
    Target t(c.faults);
    EXPECT_EQ(t.host.Ask({0x09, 0x2A}), c.expected) << c.name;
  }
}

TEST(BleBootloaderWire, LimitsAreConfigurableAndTheMtuBoundsRequestFrames) {
  Target t({}, BleLimits{20, 200, 1024});
  EXPECT_EQ(t.host.Ask({0x07}), (Response{0x07, cSuccess, {20, 0}}));
  EXPECT_EQ(t.host.Select(cCommand).payload, SelectPayload(200, {}));
  EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(1024, {}));
  EXPECT_EQ(t.host.Create(cCommand, 201).result, cInsufficientResources);

  // 19 frame bytes + END = 20: still accepted; one escaped byte more is not.
  Bytes fits(19, 0x11);
  fits[0] = 0x42;
  EXPECT_EQ(t.host.Ask(fits).result, cNotSupported);
  Bytes tooLong = fits;
  tooLong.back() = 0xC0; // escaped: two bytes on the line
  EXPECT_TRUE(t.host.Send(tooLong).empty());
  EXPECT_NE(t.boot.LastRefusal().find("MTU"), std::string::npos) << t.boot.LastRefusal();
  EXPECT_EQ(t.host.Ask({0x09, 0x07}).payload, Bytes{0x07}) << "the next frame is read normally";
}

TEST(BleBootloaderRun, CarriedPackageLayoutRunsToCompletion) {
  const Bytes image = RandomBytes(72092, 1);
  const Bytes init = SignedInitFor(image, Key());
  ASSERT_EQ(init.size(), 143u) << "every field present, as in the carried package";

  Target t;
  EXPECT_EQ(t.host.Select(cCommand).payload, SelectPayload(512, {}));
  EXPECT_EQ(t.host.SendObject(cCommand, init, {}), ExecuteOk());
  EXPECT_EQ(t.host.Select(cCommand).payload, SelectPayload(512, init));
  EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, {}));

  int objects = 0;
  for (std::size_t i = 0; i < image.size(); i += cMaxData, ++objects) {
    EXPECT_FALSE(t.boot.Completed());
    const std::size_t n = std::min(cMaxData, image.size() - i);
    ASSERT_EQ(t.host.SendObject(cData, std::span(image).subspan(i, n), std::span(image).first(i)), ExecuteOk())
        << "object " << objects;
  }
  EXPECT_EQ(objects, 18);
  EXPECT_TRUE(t.boot.Completed());
  EXPECT_EQ(t.boot.FirmwareVersion(), 20500u);
  EXPECT_EQ(t.boot.ReceivedImage(), image);
  EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, image));
}

TEST(BleBootloaderRun, NothingButInitIsAcceptedBeforeAValidInitPacket) {
  Target t;
  EXPECT_EQ(t.host.Create(cData, 100).result, cNotPermitted);
  t.host.Select(cData);
  EXPECT_TRUE(t.host.Write(RandomBytes(100, 2)).empty());
  EXPECT_EQ(t.host.Checksum().payload, Bytes(8, 0)) << "write before init must not be kept";
  EXPECT_EQ(t.host.Execute().result, cNotPermitted);
  EXPECT_FALSE(t.boot.FirmwareVersion().has_value());
}

TEST(BleBootloaderRun, DataObjectRules) {
  const Bytes image = RandomBytes(6000, 3);
  Target t;
  ASSERT_EQ(SendInit(t.host, SignedInitFor(image, Key())), ExecuteOk());

  EXPECT_EQ(t.host.Create(cData, cMaxData + 1).result, cInsufficientResources) << "above the maximum size";
  EXPECT_EQ(t.host.Create(cData, 0).result, cInvalidParameter);
  EXPECT_EQ(t.host.Create(3, 10).result, cUnsupportedType);

  // An incomplete object cannot be executed; bytes beyond the object are refused.
  ASSERT_EQ(t.host.Create(cData, cMaxData).result, cSuccess);
  t.host.Write(std::span(image).first(1000));
  EXPECT_EQ(t.host.Execute().result, cNotPermitted);
  EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, std::span(image).first(1000)));
  t.host.Write(std::span(image).subspan(1000, 3096));
  t.host.Write(std::span(image).subspan(4096, 10));
  EXPECT_EQ(t.host.Checksum().payload, OffsetCrc(std::span(image).first(4096)));

  // Creating again starts over at the end of the last executed object.
  ASSERT_EQ(t.host.Create(cData, cMaxData).result, cSuccess);
  EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, {}));
  ASSERT_EQ(SendImageFrom(t.host, image, 0, 4096), ExecuteOk());
  EXPECT_TRUE(t.boot.Completed());
  EXPECT_EQ(t.host.Create(cData, 1).result, cInsufficientResources) << "beyond the announced image size";
}

TEST(BleBootloaderResume, SelectReportsWhatAnEarlierRunLeftAndTheRunCompletes) {
  const Bytes image = RandomBytes(20000, 4);
  const Bytes init = SignedInitFor(image, Key());
  Bytes damaged(image.begin(), image.begin() + 5000);
  for (std::size_t i = 4096; i < damaged.size(); ++i) damaged[i] ^= 0x5A;
  Bytes damagedWhole(image.begin(), image.begin() + 8192);
  for (std::size_t i = 4096; i < damagedWhole.size(); ++i) damagedWhole[i] ^= 0x5A;

  const auto prefix = [&](std::size_t n) {
    return Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
  };

  // What a host does after comparing offset and CRC with its image: finish the open object up to
  // streamTo and execute it (streamTo 0: nothing kept to finish), then send objects from next on.
  struct Case {
    const char* name;
    Bytes preload;
    std::size_t streamTo;
    std::size_t next;
    bool lastObjectExecuted = true;
  };
  const Case cases[] = {
      {"8192 matching bytes: execute only, go on with the third object", prefix(8192), 8192, 8192},
      {"5000 matching bytes: finish the second object from 5000", prefix(5000), 8192, 8192},
      {"5000 bytes with a damaged tail: recreate the second object", damaged, 0, 4096},
      {"18000 bytes: the last object is shorter than the maximum", prefix(18000), 20000, 20000},
      {"8192 bytes, the second object whole but not executed: execute it", prefix(8192), 8192, 8192, false},
      {"8192 bytes, the second object damaged, not executed: recreate it", damagedWhole, 0, 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target t;
    t.boot.PreloadDataObject(c.preload, c.lastObjectExecuted);
    EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, c.preload));
    ASSERT_EQ(SendInit(t.host, init), ExecuteOk());
    EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, c.preload)) << "kept by the first init packet";

    if (c.streamTo != 0) {
      t.host.Write(std::span(image).subspan(c.preload.size(), c.streamTo - c.preload.size()));
      EXPECT_EQ(t.host.Checksum().payload, OffsetCrc(std::span(image).first(c.streamTo)));
      EXPECT_EQ(t.host.Execute(), ExecuteOk());
    }
    EXPECT_EQ(SendImageFrom(t.host, image, c.next), ExecuteOk());
    EXPECT_TRUE(t.boot.Completed());
    EXPECT_EQ(t.boot.ReceivedImage(), image);
  }
}

TEST(BleBootloaderResume, HeldInitPacketIsOnlyExecuted) {
  const Bytes image = RandomBytes(3000, 5);
  const Bytes init = SignedInitFor(image, Key());
  Target t;
  t.boot.PreloadCommandObject(init);
  EXPECT_EQ(t.host.Select(cCommand).payload, SelectPayload(512, init));
  EXPECT_EQ(t.host.Create(cData, 10).result, cNotPermitted) << "held, not executed";
  EXPECT_EQ(t.host.Select(cCommand).payload, SelectPayload(512, init));
  EXPECT_EQ(t.host.Execute(), ExecuteOk());
  EXPECT_EQ(SendImageFrom(t.host, image, 0), ExecuteOk());
  EXPECT_TRUE(t.boot.Completed());
}

TEST(BleBootloaderResume, ObjectsSurviveALineResetMidFrame) {
  const Bytes image = RandomBytes(12000, 6);
  const Bytes init = SignedInitFor(image, Key());
  Target t;
  ASSERT_EQ(SendInit(t.host, init), ExecuteOk());
  ASSERT_EQ(t.host.SendObject(cData, std::span(image).first(4096), {}), ExecuteOk());
  ASSERT_EQ(t.host.Create(cData, 4096).result, cSuccess);
  t.host.Write(std::span(image).subspan(4096, 1024));
  Bytes out;
  t.boot.OnHostBytes(Bytes{0x08, 0x01, 0x02, 0x03}, out); // a packet cut off by the dropped line
  t.boot.OnLineReset();
  EXPECT_TRUE(out.empty());

  // The second run: ping, init held whole (execute only), data resumed from 5120.
  EXPECT_EQ(t.host.Ask({0x09, 0x01}).payload, Bytes{0x01});
  EXPECT_EQ(t.host.Select(cCommand).payload, SelectPayload(512, init));
  EXPECT_EQ(t.host.Execute(), ExecuteOk());
  EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, std::span(image).first(5120)));
  t.host.Write(std::span(image).subspan(5120, 8192 - 5120));
  EXPECT_EQ(t.host.Checksum().payload, OffsetCrc(std::span(image).first(8192)));
  EXPECT_EQ(t.host.Execute(), ExecuteOk());
  EXPECT_EQ(SendImageFrom(t.host, image, 8192), ExecuteOk());
  EXPECT_TRUE(t.boot.Completed());
}

TEST(BleBootloaderInit, OnlyTheSameInitPacketKeepsTheImage) {
  const Bytes image = RandomBytes(9000, 7);
  const Bytes init = SignedInitFor(image, Key());
  InitFields other = FieldsFor(image);
  other.fwVersion = 20600;
  const Bytes otherCmd = CommandBytes(other);
  const Bytes otherInit = SignedPacket(otherCmd, 0, Key().Sign(otherCmd));

  Target t;
  ASSERT_EQ(SendInit(t.host, init), ExecuteOk());
  ASSERT_EQ(t.host.SendObject(cData, std::span(image).first(4096), {}), ExecuteOk());
  ASSERT_EQ(SendInit(t.host, init), ExecuteOk());
  EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, std::span(image).first(4096)));
  ASSERT_EQ(SendInit(t.host, otherInit), ExecuteOk());
  EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, {}));
  EXPECT_EQ(SendImageFrom(t.host, image, 0), ExecuteOk());
  EXPECT_EQ(t.boot.FirmwareVersion(), 20600u);
}

TEST(BleBootloaderInit, RefusesBadInitPackets) {
  const Bytes image = RandomBytes(1000, 8);
  const InitFields good = FieldsFor(image);
  const auto signedWith = [](const InitFields& f) {
    const Bytes cmd = CommandBytes(f);
    return SignedPacket(cmd, 0, Key().Sign(cmd));
  };
  const auto modified = [&](const std::function<void(InitFields&)>& change) {
    InitFields f = good;
    change(f);
    return signedWith(f);
  };
  const Bytes cmd = CommandBytes(good);
  const Bytes sig = Key().Sign(cmd);

  struct Case {
    const char* name;
    Bytes init;
    Response expected;
  };
  const SigningKey otherKey;
  Bytes flipped = sig;
  flipped[5] ^= 0x01;
  Bytes bigEndianHalves = sig; // r and s in the wrong byte order
  std::reverse(bigEndianHalves.begin(), bigEndianHalves.begin() + 32);
  std::reverse(bigEndianHalves.begin() + 32, bigEndianHalves.end());
  Bytes tampered = cmd; // app_size changed after signing
  InitFields bigger = good;
  bigger.appSize += 1;
  tampered = CommandBytes(bigger);
  ProtoWriter plain;
  plain.Bytes(1, cmd);
  Bytes truncated = signedWith(good);
  truncated.pop_back();

  const Case cases[] = {
      {"not a protobuf message", Bytes(40, 0xFF), ExecuteExt(0x04)},
      {"truncated packet", truncated, ExecuteExt(0x04)},
      {"empty object", {}, ExecuteExt(0x04)},
      {"unsigned command", plain.Out(), ExecuteExt(0x08)},
      {"signature missing", SignedPacket(cmd, 0, std::nullopt), ExecuteExt(0x08)},
      {"ED25519 signature type", SignedPacket(cmd, 1, sig), ExecuteExt(0x0B)},
      {"signature by another key", SignedPacket(cmd, 0, otherKey.Sign(cmd)), {0x04, cInvalidSignature, {}}},
      {"one bit of the signature flipped", SignedPacket(cmd, 0, flipped), {0x04, cInvalidSignature, {}}},
      {"signature halves big-endian", SignedPacket(cmd, 0, bigEndianHalves), {0x04, cInvalidSignature, {}}},
      {"signature of 63 bytes", SignedPacket(cmd, 0, Bytes(sig.begin(), sig.end() - 1)), {0x04, cInvalidSignature, {}}},
      {"command changed after signing", SignedPacket(tampered, 0, sig), {0x04, cInvalidSignature, {}}},
      {"op code RESET", modified([](InitFields& f) { f.opCode = 0; }), ExecuteExt(0x04)},
      {"application size 0", modified([](InitFields& f) { f.appSize = 0; }), ExecuteExt(0x04)},
      {"unknown firmware type", modified([](InitFields& f) { f.type = 9; }), ExecuteExt(0x04)},
      {"SHA-512 hash type", modified([](InitFields& f) { f.hashType = 4; }), ExecuteExt(0x09)},
      {"hash of 31 bytes", modified([](InitFields& f) { f.hash.pop_back(); }), ExecuteExt(0x04)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target t;
    EXPECT_EQ(SendInit(t.host, c.init), c.expected);
    EXPECT_FALSE(t.boot.LastRefusal().empty());
    EXPECT_EQ(t.host.Create(cData, 100).result, cNotPermitted);
  }
}

TEST(BleBootloaderInit, UnusableKeyRefusesEverySignature) {
  const Bytes image = RandomBytes(100, 9);
  Bytes badKey = Key().PublicKey();
  badKey[40] ^= 0x01; // no longer on the curve
  for (const Bytes& key : {badKey, Bytes{}}) {
    BleBootloader boot({}, key);
    Host host(boot);
    EXPECT_FALSE(boot.LastRefusal().empty());
    EXPECT_EQ(SendInit(host, SignedInitFor(image, Key())), (Response{0x04, cInvalidSignature, {}}));
  }
}

TEST(BleBootloaderRun, HashMismatchRefusesAndDiscardsTheImage) {
  const Bytes image = RandomBytes(5000, 10);
  Bytes other = image;
  other[4999] ^= 0x80;
  Target t;
  ASSERT_EQ(SendInit(t.host, SignedInitFor(image, Key())), ExecuteOk());
  EXPECT_EQ(SendImageFrom(t.host, other, 0), ExecuteExt(0x0C));
  EXPECT_FALSE(t.boot.Completed());
  EXPECT_FALSE(t.boot.FirmwareVersion().has_value());
  EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, {}));
  EXPECT_EQ(SendImageFrom(t.host, image, 0), ExecuteOk()) << "a retry with the right image succeeds";
  EXPECT_TRUE(t.boot.Completed());
}

TEST(BleBootloaderFaults, ExtendedErrorsOnExecute) {
  const Bytes image = RandomBytes(6000, 11);
  const Bytes init = SignedInitFor(image, Key());
  {
    BleFaults f;
    f.extendedErrorOnInitExecute = 0x05;
    Target t(f);
    EXPECT_EQ(SendInit(t.host, init), ExecuteExt(0x05));
    EXPECT_EQ(t.host.Create(cData, 100).result, cNotPermitted);
  }
  {
    BleFaults f;
    f.extendedErrorOnDataExecute = 0x0D;
    Target t(f);
    ASSERT_EQ(SendInit(t.host, init), ExecuteOk());
    EXPECT_EQ(SendImageFrom(t.host, image, 0), ExecuteExt(0x0D));
    EXPECT_EQ(t.host.Select(cData).payload, SelectPayload(cMaxData, std::span(image).first(4096)))
        << "received but not executed";
    EXPECT_FALSE(t.boot.Completed());
  }
}

TEST(BleBootloaderFaults, ChecksumLeftUnanswered) {
  BleFaults f;
  f.noChecksumAnswer = true;
  Target t(f);
  t.host.Select(cCommand);
  EXPECT_TRUE(t.host.Send({0x03}).empty());
  EXPECT_EQ(t.host.Ask({0x09, 0x04}).payload, Bytes{0x04}) << "other requests are still answered";
}

TEST(BleBootloaderFaults, BadEscapeInTheFirstFrameThenTheFrameAgain) {
  BleFaults f;
  f.badEscapeInFrame = true;
  Target t(f);
  Bytes out;
  t.boot.OnHostBytes(Bytes{0x09, 0x01, 0xC0}, out);
  const Bytes good{0x60, 0x09, 0x01, 0x01, 0xC0};
  ASSERT_GT(out.size(), good.size());
  EXPECT_TRUE(std::equal(good.begin(), good.end(), out.end() - static_cast<std::ptrdiff_t>(good.size())));
  const Bytes damaged(out.begin(), out.end() - static_cast<std::ptrdiff_t>(good.size()));
  const auto esc = std::find(damaged.begin(), damaged.end(), 0xDB);
  ASSERT_NE(esc, damaged.end());
  ASSERT_NE(esc + 1, damaged.end());
  EXPECT_NE(esc[1], 0xDC);
  EXPECT_NE(esc[1], 0xDD);
  EXPECT_EQ(damaged.back(), 0xC0);
  EXPECT_EQ(t.host.Decode(out), (std::vector<Response>{{0x09, cSuccess, {0x01}}}));

  out.clear();
  t.boot.OnHostBytes(Bytes{0x09, 0x02, 0xC0}, out);
  EXPECT_EQ(out, (Bytes{0x60, 0x09, 0x01, 0x02, 0xC0})) << "only the first frame is damaged";
}

TEST(BleBootloaderPrn, NotifiesEveryNPackets) {
  const Bytes image = RandomBytes(4096, 12);
  Target t;
  ASSERT_EQ(SendInit(t.host, SignedInitFor(image, Key())), ExecuteOk());
  EXPECT_EQ(t.host.Ask({0x02, 0x03, 0x00}).result, cSuccess);
  ASSERT_EQ(t.host.Create(cData, 4096).result, cSuccess);
  const std::vector<Response> notes = t.host.Write(std::span(image).first(8 * 64));
  EXPECT_EQ(notes, (std::vector<Response>{{0x03, cSuccess, OffsetCrc(std::span(image).first(3 * 64))},
                                          {0x03, cSuccess, OffsetCrc(std::span(image).first(6 * 64))}}));
  EXPECT_EQ(t.host.Ask({0x02, 0x00, 0x00}).result, cSuccess);
  EXPECT_TRUE(t.host.Write(std::span(image).subspan(8 * 64)).empty());
  EXPECT_EQ(t.host.Execute(), ExecuteOk());
  EXPECT_TRUE(t.boot.Completed());
}

TEST(BleBootloaderChunking, AnyChunkingGivesTheSameResponses) {
  // A whole run written without waiting for answers, fed at once, byte by byte and in odd chunks.
  const Bytes image = RandomBytes(9000, 13);
  const Bytes init = SignedInitFor(image, Key());
  Bytes stream;
  const auto req = [&](const Bytes& r) {
    const Bytes enc = Host::Encode(r);
    stream.insert(stream.end(), enc.begin(), enc.end());
  };
  const auto object = [&](std::uint8_t type, std::span<const std::uint8_t> data) {
    req(Concat({{0x01, type}, Le32Bytes(static_cast<std::uint32_t>(data.size()))}));
    for (std::size_t i = 0; i < data.size(); i += 64) {
      Bytes w{0x08};
      const auto s = data.subspan(i, std::min<std::size_t>(64, data.size() - i));
      w.insert(w.end(), s.begin(), s.end());
      req(w);
    }
    req({0x03});
    req({0x04});
  };
  req({0x09, 0x01});
  req({0x02, 0x02, 0x00}); // PRN on, so notifications are part of the output
  req({0x07});
  req({0x06, 0x01});
  object(cCommand, init);
  req({0x06, 0x02});
  for (std::size_t i = 0; i < image.size(); i += cMaxData) {
    object(cData, std::span(image).subspan(i, std::min(cMaxData, image.size() - i)));
  }

  Target whole;
  Bytes expected;
  whole.boot.OnHostBytes(stream, expected);
  ASSERT_TRUE(whole.boot.Completed());

  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{130}}) {
    Target t;
    Bytes out;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      t.boot.OnHostBytes(std::span(stream).subspan(i, std::min(chunk, stream.size() - i)), out);
    }
    EXPECT_EQ(out, expected) << "chunk " << chunk;
    EXPECT_TRUE(t.boot.Completed());
  }
}

} // namespace
} // namespace zolsim::test
