// The KE link's receive side fed with arbitrary bytes: the decoder on its own, fed in pieces, and
// the link over a port that plays back the input in chunks (the frame receive loop, the wait for the
// power-on frame and the command exchange).
//
// Input: byte 0 chooses the operation and the port, the rest is what the "unit" sends.
//   bits 0..1  0 = the decoder alone, 1 = wait for the power-on frame, 2 = one command exchange,
//              3 = receive frames on the link until one fails, held against the decoder
//   bit 2      give every complete frame its correct checksum first
//   bit 3      reads fail once the input is used up (instead of timing out empty)
//   bits 4..7  most bytes one read returns, or the size of the decoder's pieces (0 = no limit for a
//              read, one byte per piece for the decoder)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "KeProbe.h"
#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "ke/KeFrame.h"
#include "ke/KeReceiver.h"

namespace {
using namespace zol;
using namespace zol::fuzz;
using Bytes = std::vector<std::uint8_t>;

// Longest a single wait of the link may take: its 10 s limit plus the reads in progress when it ran
// out, plus the pauses after sending.
constexpr std::uint32_t cLongestWaitMs = 10000 + 2 * (200 + 1501) + 5 * 1000;

bool OneOf(std::int32_t code, std::initializer_list<std::int32_t> codes) {
  for (auto c : codes)
    if (c == code) return true;
  return false;
}

// What a successful receive leaves behind: one whole, checked frame from offset 0, position reset.
void CheckReceived(const KeProbe& probe) {
  const auto frame = probe.Received();
  Check(!frame.empty(), "a received frame is not empty");
  Check(frame.size() == KeFrameLength(frame.first(KeHeaderSize(frame[0]))), "the frame length matches its header");
  Check(KeCheckFrame(frame), "a received frame passes its check");
  Check(probe.RxPos() == 0, "the receive position is reset after a frame");
  Check(static_cast<std::size_t>(probe.RxDataLength()) + (KeIsLongFrame(frame[0]) ? 5u : 3u) == frame.size(),
        "the payload length fits the frame");
}

// Everything the decoder gave for a stream.
struct Decoded {
  std::vector<Bytes> frames;
  KeRxFault fault = KeRxFault::None;
  Bytes held;
  bool operator==(const Decoded&) const = default;
};

// Feeds the stream in pieces of the given size (0: all at once).
Decoded Decode(const Bytes& stream, std::size_t piece) {
  KeReceiver rx;
  Decoded out;
  std::size_t at = 0;
  do {
    const std::size_t n = piece == 0 ? stream.size() : std::min(piece, stream.size() - at);
    KeRxResult r = rx.Feed(std::span<const std::uint8_t>(stream.data() + at, n));
    Check(out.fault == KeRxFault::None || r.fault == out.fault, "a failure stays until the decoder is reset");
    Check(r.fault == rx.Fault(), "the result tells the decoder's failure");
    out.frames.insert(out.frames.end(), r.frames.begin(), r.frames.end());
    out.fault = r.fault;
    at += n;
  } while (at < stream.size());
  out.held.assign(rx.HeldBytes().begin(), rx.HeldBytes().end());
  Check(out.held.size() == rx.Held(), "the held bytes are as many as counted");
  return out;
}

// The decoder alone: the same outcome for pieces as for the whole stream, and an outcome that
// accounts for every byte.
void FuzzDecoder(const Bytes& stream, std::size_t piece) {
  const Decoded whole = Decode(stream, 0);
  Check(Decode(stream, piece == 0 ? 1 : piece) == whole, "pieces decode as the whole stream does");

  Bytes taken;
  for (const Bytes& frame : whole.frames) {
    Check(frame.size() <= cKeRxCapacity, "a frame fits the receive area");
    Check(KeCheckFrame(frame), "a decoded frame passes its check");
    taken.insert(taken.end(), frame.begin(), frame.end());
  }
  taken.insert(taken.end(), whole.held.begin(), whole.held.end());
  Check(taken.size() <= stream.size() && std::equal(taken.begin(), taken.end(), stream.begin()),
        "frames and held bytes are the stream's bytes in order");

  const Bytes& held = whole.held;
  switch (whole.fault) {
  case KeRxFault::None:
    Check(taken.size() == stream.size(), "without a failure every byte is taken");
    Check(held.size() < 2 || held.size() < KeHeaderSize(held[0]) || held.size() < KeFrameLength(held),
          "the held bytes are an incomplete frame");
    break;
  case KeRxFault::Checksum:
    Check(held.size() >= 3 && held.size() == KeFrameLength(held) && !KeCheckFrame(held),
          "a checksum failure holds the complete failed frame");
    break;
  case KeRxFault::Format:
    Check(held.size() == 3 && KeIsLongFrame(held[0]) && KeFrameLength(held) > cKeRxCapacity,
          "a format failure holds the header of a frame too long for the area");
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const std::uint8_t mode = in.Byte();
  std::vector<std::uint8_t> stream(in.Rest().begin(), in.Rest().end());
  if ((mode & 0x04u) != 0) FixFrameChecksums(stream);

  ResetSharedOptions();
  StepClock clock;
  WorkerEnv env;
  env.clock = &clock;
  CountingTarget target;
  KeProbe probe(target, env);
  FuzzPortOptions options;
  options.failWhenEmpty = (mode & 0x08u) != 0;
  options.maxChunk = mode >> 4;
  std::vector<std::uint8_t> written;
  probe.UsePort(std::make_unique<FuzzPort>(stream, clock, options, &written));

  const std::uint32_t start = clock.TickMs();
  std::uint32_t waitStart = start; // the last wait's start (the receive loop starts one per frame)
  switch (mode & 0x03u) {
  case 0:
    FuzzDecoder(stream, mode >> 4);
    break;
  case 1:
    try {
      probe.WaitPowerOn();
      CheckReceived(probe);
      Check(written.size() == 3 && written[0] == probe.Received()[0], "the power-on frame is acknowledged");
    } catch (const EZol& e) {
      Check(OneOf(e.iException, {cEX_KE_TIMEOUT, cEX_KE_CRC, cEX_KE_POR}), "WaitPowerOn raises 100, 101 or 102");
    }
    break;
  case 2: {
    const std::vector<std::uint8_t> payload{0x0C, 1, 2, 3};
    probe.SetTxPayload(payload);
    try {
      probe.KeCommand(static_cast<std::uint16_t>(payload.size()));
      CheckReceived(probe);
      Check(KeIsLongFrame(probe.Received()[0]) && probe.Received()[3] == 10, "a command succeeds on status 10 only");
    } catch (const EZol& e) {
      Check(OneOf(e.iException, {cEX_KE_TIMEOUT, cEX_KE_CRC, cEX_KE_STATE11, cEX_KE_STATE}),
            "KeCommand raises 100, 101, 103 or 104");
    }
    break;
  }
  default: {
    // The link cuts the stream as the decoder does: the same frames, until the decoder fails (101)
    // or the input runs out (100). Reads cut short by the port may end a wait early; with reads
    // that bring all they ask for, nothing but the end of the input does.
    const Decoded decoded = Decode(stream, 0);
    std::vector<Bytes> frames;
    std::int32_t code = 0;
    try {
      for (;;) {
        waitStart = clock.TickMs();
        probe.StartRxTimeout();
        probe.ReceiveFrame();
        CheckReceived(probe);
        frames.emplace_back(probe.Received().begin(), probe.Received().end());
      }
    } catch (const EZol& e) {
      code = e.iException;
    }
    Check(OneOf(code, {cEX_KE_TIMEOUT, cEX_KE_CRC}), "ReceiveFrame raises 100 or 101");
    Check(frames.size() <= decoded.frames.size() && std::equal(frames.begin(), frames.end(), decoded.frames.begin()),
          "the link receives the frames the decoder finds");
    if (code == cEX_KE_CRC) {
      Check(frames == decoded.frames && decoded.fault != KeRxFault::None,
            "the link refuses the frame the decoder refuses");
      Check(static_cast<std::size_t>(probe.RxPos()) == decoded.held.size(), "the refused frame's bytes stay held");
    } else if (options.maxChunk == 0) {
      Check(frames == decoded.frames && decoded.fault == KeRxFault::None,
            "with whole reads only the end of the input ends the wait");
    }
    break;
  }
  }
  // Every wait ends within its 10 s limit plus the one read in progress when it ran out.
  Check(clock.TickMs() - waitStart <= cLongestWaitMs, "the receive wait is bounded");
  ResetSharedOptions();
  return 0;
}
