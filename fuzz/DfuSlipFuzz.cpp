// The DFU tool's receive side: the SLIP decoder and the response check on arbitrary bytes, and the
// serial transport's whole run (open, init packet, image) against a port that plays back the input.
//
// Input: byte 0 chooses the run, the rest is what the "bootloader" sends.
//   bit 7      run the transport (open with PRN and MTU, then the init packet and a small image; the
//              ping on opening is left out: it is followed by a real one-second pause)
//   bit 6      (with bit 7) the port repeats the input without end, like a line that never falls
//              silent: the transport must still stop reading within a bounded number of bytes
//   bits 0..3  the request whose response is checked (opcode 1..9, taken modulo 9)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dfu_tool/DfuError.h"
#include "dfu_tool/DfuProtocol.h"
#include "dfu_tool/SerialDfuTransport.h"
#include "dfu_tool/SerialPort.h"
#include "dfu_tool/SlipCodec.h"

namespace {
using namespace zoldfu;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// The transport's limit of bytes read for one response, kept small here: the endless-line runs
// read up to it for each request, and at the program's 64 KiB they take nearly all of the
// fuzzer's time (the same code path, a thousand runs a second instead of tens of thousands).
constexpr std::size_t cMaxResponseBytes = 1024;

// Plays back the input, once or over and over; a read that finds nothing left times out at once.
class PlaybackPort : public SerialPort {
public:
  PlaybackPort(std::span<const std::uint8_t> input, bool endless)
      : input_(input), endless_(endless && !input.empty()) {}
  void Write(std::span<const std::uint8_t>) override {}
  std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds) override {
    std::uint8_t b = 0;
    return Read(std::span<std::uint8_t>(&b, 1), std::chrono::milliseconds(0)) == 1 ? std::optional<std::uint8_t>(b)
                                                                                   : std::nullopt;
  }
  std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds) override {
    std::size_t n = 0;
    while (n < buffer.size() && (endless_ || at_ < input_.size())) {
      buffer[n++] = input_[at_ % input_.size()];
      ++at_;
    }
    // A whole run of the transport exchanges a few hundred bytes of responses, and each read of a
    // response gives up after cMaxResponseBytes; reading on far beyond that means a read loop that
    // never ends on a line that never falls silent.
    Check(at_ <= cMaxRead, "the transport stops reading on an endless line");
    return n;
  }

private:
  static constexpr std::size_t cMaxRead = 64 * cMaxResponseBytes;
  std::span<const std::uint8_t> input_;
  bool endless_;
  std::size_t at_ = 0;
};

void CheckResponses(OpCode op, std::span<const std::uint8_t> stream) {
  SlipDecoder decoder;
  for (const std::uint8_t byte : stream) {
    const auto frame = decoder.Feed(byte);
    if (!frame) continue;
    // Whatever was decoded comes back unchanged through encode and decode.
    SlipDecoder again;
    std::optional<std::vector<std::uint8_t>> back;
    for (const std::uint8_t b : SlipCodec::Encode(*frame)) back = again.Feed(b);
    Check(back && *back == *frame, "encode then decode gives the frame back");

    try {
      const auto payload = CheckResponse(op, *frame);
      Check(payload.size() == ExpectedPayloadLength(op), "an accepted response has the expected payload");
      Check(frame->size() == payload.size() + 3 && (*frame)[2] == cResultSuccess, "only success is accepted");
      // What the transport reads from the payloads it accepts.
      if (op == OpCode::GetSerialMtu) (void)ReadU16(payload, 0);
      if (op == OpCode::CalcChecSum) (void)(ReadU32(payload, 0) + ReadU32(payload, 4));
      if (op == OpCode::ReadObject) (void)(ReadU32(payload, 0) + ReadU32(payload, 4) + ReadU32(payload, 8));
    } catch (const DfuError&) {
    }
  }
}

void RunTransport(std::span<const std::uint8_t> stream, bool endless) {
  TransportSettings settings;
  settings.port = "fuzz";
  settings.flowControl = false;
  settings.readTimeout = std::chrono::milliseconds(1);
  settings.pingOnOpen = false;
  settings.maxResponseBytes = cMaxResponseBytes;
  SerialDfuTransport transport(settings, [&](const SerialSettings&) -> std::unique_ptr<SerialPort> {
    return std::make_unique<PlaybackPort>(stream, endless);
  });
  std::array<std::uint8_t, 40> init{};
  std::array<std::uint8_t, 300> image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  try {
    transport.Open();
    transport.SendInitPacket(init);
    transport.SendFirmware(image);
    if (std::getenv("ZOL_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "transport run complete\n");
  } catch (const DfuError& e) {
    if (std::getenv("ZOL_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "transport: %s\n", e.what());
  }
  transport.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  if ((mode & 0x80u) != 0) {
    RunTransport(stream, (mode & 0x40u) != 0);
  } else {
    CheckResponses(static_cast<OpCode>(1 + (mode & 0x0Fu) % 9), stream);
  }
  return 0;
}
