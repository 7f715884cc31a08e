// The KE link's receive side fed with arbitrary bytes: the frame receive state machine, the wait for
// the power-on frame and the command exchange, on a port that plays back the input in chunks.
//
// Input: byte 0 chooses the operation and the port, the rest is what the "unit" sends.
//   bits 0..1  0/3 = receive frames until one fails, 1 = wait for the power-on frame,
//              2 = one command exchange
//   bit 2      give every complete frame its correct checksum first
//   bit 3      reads fail once the input is used up (instead of timing out empty)
//   bits 4..7  most bytes one read returns (0 = no limit)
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

namespace {
using namespace zol;
using namespace zol::fuzz;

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
  switch (mode & 0x03u) {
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
  default:
    try {
      probe.StartRxTimeout();
      // Every frame of the input in turn; the loop ends with the time-out at the latest.
      for (;;) {
        probe.ReceiveFrame();
        CheckReceived(probe);
      }
    } catch (const EZol& e) {
      Check(OneOf(e.iException, {cEX_KE_TIMEOUT, cEX_KE_CRC}), "ReceiveFrame raises 100 or 101");
    }
    break;
  }
  // Every wait ends within its 10 s limit plus the one read in progress when it ran out.
  Check(clock.TickMs() - start <= 10000 + 2 * (200 + 1501) + 5 * 1000, "the receive wait is bounded");
  ResetSharedOptions();
  return 0;
}
