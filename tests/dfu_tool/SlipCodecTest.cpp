/*
 * Checks SLIP framing in both directions: exact encoded bytes, round trips through the encoder and
 * decoder, and recovery after a broken escape. The decoder takes one byte at a time and hands out
 * a frame when its end byte 0xC0 arrives, so the tests collect frames while they feed a stream.
 */
#include "dfu_tool/SlipCodec.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoldfu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds bytes in chunks of the given size and collects every frame the decoder completes.
std::vector<Bytes> DecodeInChunks(const Bytes& stream, std::size_t chunk) {
  // One decoder serves the whole stream, so a frame or escape pair split between chunks is still
  // completed. The chunk size must not be 0, or the outer loop would not advance.
  SlipDecoder decoder;
  std::vector<Bytes> frames;
  for (std::size_t start = 0; start < stream.size(); start += chunk) {
    for (std::size_t i = start; i < std::min(stream.size(), start + chunk); ++i) {
      if (auto frame = decoder.Feed(stream[i])) {
        frames.push_back(*frame);
      }
    }
  }
  return frames;
}

TEST(DfuSlipCodec, EncodesEscapesAndOneTrailingEnd) {
  struct Case {
    Bytes in;
    Bytes out;
  };
  const Case cases[] = {
      {{}, {0xC0}},
      {{0x09, 0x01}, {0x09, 0x01, 0xC0}},
      {{0xC0}, {0xDB, 0xDC, 0xC0}},
      {{0xDB}, {0xDB, 0xDD, 0xC0}},
      {{0xDB, 0xDC, 0xC0, 0xDD}, {0xDB, 0xDD, 0xDC, 0xDB, 0xDC, 0xDD, 0xC0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SlipCodec::Encode(c.in), c.out);
  }
}

TEST(DfuSlipCodec, DecodesWhatItEncodesInAnyChunking) {
  Bytes all;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<std::uint8_t>(i));
  }
  // The empty frame encodes to a lone 0xC0 and must come back as an empty frame instead of being
  // skipped.
  const std::vector<Bytes> frames = {{0x60, 0x09, 0x01, 0x01}, all, {0xC0, 0xDB}, {}};
  Bytes stream;
  for (const auto& f : frames) {
    const auto encoded = SlipCodec::Encode(f);
    stream.insert(stream.end(), encoded.begin(), encoded.end());
  }
  // Size 3 splits an escape pair: the 0xC0 inside `all` becomes DB DC at offsets 197 and 198, and
  // a chunk starts at 198.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64}, stream.size()}) {
    EXPECT_EQ(DecodeInChunks(stream, chunk), frames) << "chunk " << chunk;
  }
}

TEST(DfuSlipCodec, BadEscapeDropsTheFrameAndTheNextOneIsRead) {
  // 0xDB followed by 0x01 is no valid escape: the whole first frame is dropped up to its END.
  const Bytes stream = {0x60, 0xDB, 0x01, 0x05, 0xC0, 0x60, 0x09, 0x01, 0xC0};
  SlipDecoder decoder;
  std::vector<Bytes> frames;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    // Index 2 is the 0x01 after 0xDB: the state is checked before and after that byte is fed.
    if (i == 2) {
      EXPECT_EQ(decoder.CurrentState(), SlipDecoder::State::EscapeReceived);
    }
    if (auto frame = decoder.Feed(stream[i])) {
      frames.push_back(*frame);
    }
    if (i == 2) {
      EXPECT_EQ(decoder.CurrentState(), SlipDecoder::State::ClearingInvalidFrame);
    }
  }
  EXPECT_EQ(frames, (std::vector<Bytes>{{0x60, 0x09, 0x01}}));
  EXPECT_EQ(decoder.CurrentState(), SlipDecoder::State::Decoding);
}

} // namespace
} // namespace zoldfu
