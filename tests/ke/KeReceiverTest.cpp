// The KE receiver without a port: streams of frames fed whole or in pieces, the frames of the link's
// examples, the failures that stop a stream, and how many bytes it asks the reader for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ke/KeCrc.h"
#include "ke/KeFrame.h"
#include "ke/KeReceiver.h"

namespace zol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame with any payload the length field can carry (short frames up to 255 bytes).
Bytes Frame(std::uint8_t byte0, const Bytes& payload) {
  Bytes f{byte0};
  if (KeIsLongFrame(byte0)) {
    f.push_back(static_cast<std::uint8_t>(payload.size() & 0xFFu));
    f.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    f.insert(f.end(), payload.begin(), payload.end());
    const std::uint16_t crc = KeCrc16(f);
    f.push_back(static_cast<std::uint8_t>(crc & 0xFFu));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
  } else {
    f.push_back(static_cast<std::uint8_t>(payload.size()));
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(KeCrc8(f));
  }
  return f;
}

Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Everything a stream gave: the frames of all Feed calls, the failure, and the bytes left held.
struct Outcome {
  std::vector<Bytes> frames;
  KeRxFault fault = KeRxFault::None;
  Bytes held;
  bool operator==(const Outcome&) const = default;
};

// Feeds the stream in pieces of the given sizes (the last size repeats to the end).
Outcome FeedInPieces(const Bytes& stream, const std::vector<std::size_t>& sizes) {
  KeReceiver rx;
  Outcome out;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], stream.size() - at);
    KeRxResult r = rx.Feed(std::span<const std::uint8_t>(stream.data() + at, n));
    out.frames.insert(out.frames.end(), r.frames.begin(), r.frames.end());
    if (out.fault == KeRxFault::None) out.fault = r.fault;
    EXPECT_TRUE(out.fault == KeRxFault::None || r.fault == out.fault) << "a failure stays until Reset";
    at += n;
  }
  out.held.assign(rx.HeldBytes().begin(), rx.HeldBytes().end());
  return out;
}

Outcome FeedWhole(const Bytes& stream) { return FeedInPieces(stream, {stream.size() + 1}); }

// The frames of the link's description, one after the other, with a partial frame at the end.
const Bytes cEndCommand = {0x78, 0x01, 0x00, 0x0D, 0x7A, 0xC2};
const Bytes cStatusAnswer = {0x78, 0x01, 0x00, 0x0A, 0xC5, 0xB6};
const Bytes cPowerOnAck = {0x08, 0x00, 0xFE};
const Bytes cPowerOn = {0x08, 0x0A, 0x01, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 0x03, 0x02, 0x89};

TEST(KeReceiver, FramesOfAStreamComeOutInOrder) {
  const Bytes longest = Frame(0x78, Counting(1496)); // exactly the receive area
  ASSERT_EQ(longest.size(), cKeRxCapacity);
  const std::vector<Bytes> frames = {
      cEndCommand,
      cStatusAnswer,
      cPowerOnAck,
      cPowerOn,
      Frame(0xFF, Counting(300)), // bit 7 and bits 2..0 of byte 0 do not change the type
      Frame(0x80, Counting(255)), // the longest short frame
      Frame(0x78, {}),
      longest,
  };
  Bytes stream;
  for (const Bytes& f : frames) stream.insert(stream.end(), f.begin(), f.end());
  const Bytes tail = {0x78, 0x05, 0x00, 0x0A};
  stream.insert(stream.end(), tail.begin(), tail.end());

  KeReceiver rx;
  const KeRxResult r = rx.Feed(stream);
  EXPECT_EQ(r.frames, frames);
  EXPECT_EQ(r.fault, KeRxFault::None);
  EXPECT_EQ(Bytes(rx.HeldBytes().begin(), rx.HeldBytes().end()), tail);
  EXPECT_EQ(rx.FrameLength(), 10u);
  EXPECT_EQ(rx.PayloadLength(), 5u);

  // The rest of the last frame completes it.
  const Bytes last = Frame(0x78, {0x0A, 1, 2, 3, 4});
  const KeRxResult rest = rx.Feed(std::span<const std::uint8_t>(last).subspan(tail.size()));
  EXPECT_EQ(rest.frames, std::vector<Bytes>{last});
  EXPECT_EQ(rx.Held(), 0u);
}

TEST(KeReceiver, FailuresStopTheStreamUntilReset) {
  Bytes swapped = cStatusAnswer;
  std::swap(swapped[4], swapped[5]);
  Bytes badShort = cPowerOn;
  badShort.back() ^= 0x01;
  Bytes badLength = Frame(0x78, Counting(40));
  badLength[1] ^= 0x01; // one byte more announced than the frame has: the next byte is taken as its last
  const Bytes tooLong = {0x78, 0xD9, 0x05}; // 1497 payload bytes: one more than fits
  const Bytes longest = {0x78, 0xFF, 0xFF};
  struct Case {
    const char* what;
    Bytes failed;
    KeRxFault fault;
    Bytes held;
  };
  const Case cases[] = {
      {"long frame with its checksum bytes swapped", swapped, KeRxFault::Checksum, swapped},
      {"short frame with a wrong checksum", badShort, KeRxFault::Checksum, badShort},
      {"length field one too high", Join({badLength, {0x78}}), KeRxFault::Checksum, Join({badLength, {0x78}})},
      {"1497 payload bytes announced", Join({tooLong, Counting(1600)}), KeRxFault::Format, tooLong},
      {"65535 payload bytes announced", Join({longest, Counting(10)}), KeRxFault::Format, longest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome out = FeedWhole(Join({cEndCommand, c.failed, cEndCommand}));
    EXPECT_EQ(out.frames, std::vector<Bytes>{cEndCommand});
    EXPECT_EQ(out.fault, c.fault);
    EXPECT_EQ(out.held, c.held);

    // Nothing more is taken after the failure; a reset starts afresh.
    KeReceiver rx;
    ASSERT_EQ(rx.Feed(c.failed).fault, c.fault);
    EXPECT_EQ(rx.Wanted(), 0u);
    const KeRxResult after = rx.Feed(cEndCommand);
    EXPECT_TRUE(after.frames.empty());
    EXPECT_EQ(after.fault, c.fault);
    rx.Reset();
    const KeRxResult fresh = rx.Feed(cEndCommand);
    EXPECT_EQ(fresh.frames, std::vector<Bytes>{cEndCommand});
    EXPECT_EQ(fresh.fault, KeRxFault::None);
  }
}

TEST(KeReceiver, PiecesGiveWhatTheWholeStreamGives) {
  Bytes swapped = cStatusAnswer;
  std::swap(swapped[4], swapped[5]);
  const Bytes good = Join({cEndCommand, cPowerOn, Frame(0x78, Counting(700)), cPowerOnAck, cStatusAnswer});
  const Bytes streams[] = {
      good,
      Join({good, {0x78, 0x10}}),                    // ends inside a header
      Join({good, Frame(0x78, Counting(90))}),       // another long frame
      Join({cPowerOn, swapped, cEndCommand}),        // a checksum failure in the middle
      Join({cPowerOnAck, {0x78, 0x00, 0x06}, good}), // a frame too long for the area
  };
  std::mt19937 random(7);
  for (std::size_t s = 0; s < std::size(streams); ++s) {
    SCOPED_TRACE("stream " + std::to_string(s));
    const Bytes& stream = streams[s];
    const Outcome whole = FeedWhole(stream);
    EXPECT_FALSE(whole.frames.empty());
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 64u}) {
      EXPECT_EQ(FeedInPieces(stream, {piece}), whole) << "pieces of " << piece;
    }
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
      ASSERT_EQ(FeedInPieces(stream, {cut, stream.size()}), whole) << "cut at " << cut;
    }
    std::uniform_int_distribution<std::size_t> size(0, 40); // empty pieces included
    for (int round = 0; round < 20; ++round) {
      std::vector<std::size_t> sizes(stream.size());
      for (auto& n : sizes) n = size(random);
      sizes.push_back(stream.size());
      ASSERT_EQ(FeedInPieces(stream, sizes), whole) << "random pieces, round " << round;
    }
  }
}

// The link reads exactly what Wanted() says, so no read takes a byte of the next frame: two bytes
// for the header, one more for a long one, then the rest of the frame.
TEST(KeReceiver, AsksForTheHeaderThenTheRestOfTheFrame) {
  struct Case {
    const char* what;
    Bytes frame;
    std::vector<std::size_t> firstPieces; // fed before following Wanted()
    std::vector<std::size_t> wanted;      // Wanted() before each read from then on
  };
  const Bytes long5 = Frame(0x78, Counting(5));
  const Case cases[] = {
      {"long frame", long5, {}, {2, 1, 7}},
      {"long frame, one header byte first", long5, {1}, {1, 1, 7}},
      {"long frame, header then part of the rest", long5, {3, 4}, {3}},
      {"short frame", cPowerOn, {}, {2, 11}},
      {"short frame without payload", cPowerOnAck, {}, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeReceiver rx;
    std::span<const std::uint8_t> rest(c.frame);
    for (const std::size_t n : c.firstPieces) {
      ASSERT_TRUE(rx.Feed(rest.first(n)).frames.empty());
      rest = rest.subspan(n);
    }
    std::vector<std::size_t> asked;
    std::vector<Bytes> frames;
    while (!rest.empty()) {
      const std::size_t n = rx.Wanted();
      asked.push_back(n);
      ASSERT_LE(n, rest.size());
      KeRxResult r = rx.Feed(rest.first(n));
      frames.insert(frames.end(), r.frames.begin(), r.frames.end());
      rest = rest.subspan(n);
    }
    EXPECT_EQ(asked, c.wanted);
    EXPECT_EQ(frames, std::vector<Bytes>{c.frame});
    EXPECT_EQ(rx.Wanted(), 2u);
  }
}

} // namespace
} // namespace zol
