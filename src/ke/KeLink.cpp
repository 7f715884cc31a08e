// The KE link of TKECommThread: sending frames, receiving them (the port's reads, the time-out and
// cancel around the decoder KeReceiver) and the command exchange.
#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"
#include "ke/KeFrame.h"
#include "ke/KeReceiver.h"

namespace zol {
namespace {

// FRxLength while the header of the frame being received is not complete yet.
constexpr std::int32_t cRxLengthUnknown = 10000;
// A failed read is treated like one that timed out empty; the pass then waits as long as such a
// read would have, so a dead port cannot make the receive loop spin.
constexpr std::uint32_t cFailedReadPauseMs = 200;
constexpr std::uint32_t cAfterSendPauseMs = 5;

} // namespace

void TKECommThread::SendFrame(std::uint8_t byte0, std::uint16_t payloadLength) {
  // The transmit area is 1501 bytes, so a long frame carries at most 1496 payload bytes here;
  // the largest frame this worker sends has 1029.
  const std::size_t frameLength = KeBuildFrame(FTxBuffer, byte0, payloadLength);
  if (!FhPort) {
    throw EZol(cEX_PORT_IO, "WriteFile");
  }
  const auto written = FhPort->WriteTimed(std::span<const std::uint8_t>(FTxBuffer.data(), frameLength));
  if (!written) {
    throw EZol(cEX_PORT_IO, "WriteFile");
  }
  if (*written != frameLength) {
    throw EZol(cEX_PORT_IO, "WriteFile <> cnt");
  }
  SleepMs(cAfterSendPauseMs);
}

void TKECommThread::SendTypedFrame(std::uint8_t type, std::uint16_t payloadLength) {
  SendFrame(KeTypeToByte0(type), payloadLength);
}

void TKECommThread::StartRxTimeout() { FRxTimeout = TickMs(); }

static_assert(cKeRxCapacity == cCommBufferSize, "the receiver holds what fits FRxBuffer");

std::size_t TKECommThread::ReadIntoRx(std::size_t count) {
  const auto pos = static_cast<std::size_t>(FRxPos);
  std::span<std::uint8_t> target(FRxBuffer.data() + pos, count);
  const std::optional<std::size_t> got = FhPort ? FhPort->ReadTimed(target) : std::nullopt;
  if (!got) {
    SleepMs(cFailedReadPauseMs);
    return 0;
  }
  return *got;
}

bool TKECommThread::TakeReceived(const KeRxResult& received) {
  if (received.fault == KeRxFault::Format) {
    // Its header is held; nothing of it beyond the header has been stored.
    FRxPos = static_cast<std::int32_t>(FReceiver.Held());
    throw EZol(cEX_KE_CRC, "KE frame longer than the receive buffer");
  }
  if (!received.frames.empty()) {
    // The reads ask for no more than the frame needs, so one frame at most, and nothing after it.
    const std::vector<std::uint8_t>& frame = received.frames.front();
    std::copy(frame.begin(), frame.end(), FRxBuffer.begin());
    FRxLength = static_cast<std::int32_t>(frame.size());
    FRxDataLength = static_cast<std::int32_t>(KePayloadLength(frame));
    FRxPos = 0;
    return true;
  }
  FRxPos = static_cast<std::int32_t>(FReceiver.Held());
  if (FReceiver.LengthKnown()) {
    FRxLength = static_cast<std::int32_t>(FReceiver.FrameLength());
    FRxDataLength = static_cast<std::int32_t>(FReceiver.PayloadLength());
  }
  if (received.fault == KeRxFault::Checksum) {
    throw EZol(cEX_KE_CRC);
  }
  return false;
}

void TKECommThread::ReceiveFrame() {
  // FRxPos 0 means no frame in progress: a caller that set it so (a freshly opened port) starts
  // the receiver afresh.
  if (FRxPos == 0) {
    FReceiver.Reset();
  }
  FRxLength = cRxLengthUnknown;
  for (;;) {
    if (gbCancel.load()) {
      throw EZol(cEX_CANCEL);
    }
    // One pass asks the port for what finishes the current step (the header's first two bytes, a
    // long header's third, the rest of the frame) and goes on to the next step as long as each read
    // brings all it asked for. When the rest of a frame comes only in part, the next pass asks
    // again for what is still missing; the wait's time limit still applies.
    for (;;) {
      const std::size_t wanted = FReceiver.Wanted();
      const std::size_t got = wanted > 0 ? ReadIntoRx(wanted) : 0; // 0: a failed frame stays failed
      const auto pos = static_cast<std::size_t>(FRxPos);
      if (TakeReceived(FReceiver.Feed(std::span<const std::uint8_t>(FRxBuffer.data() + pos, got)))) {
        return;
      }
      if (got < wanted) {
        break;
      }
    }
    if (TickMs() - FRxTimeout > cKeRxTimeoutMs) {
      throw EZol(cEX_KE_TIMEOUT);
    }
  }
}

void TKECommThread::KeCommand(std::uint16_t payloadLength) {
  SendTypedFrame(cKeLongFrameType, payloadLength);
  StartRxTimeout();
  do {
    ReceiveFrame(); // short frames arriving meanwhile are dropped; the wait goes on
  } while (!KeIsLongFrame(FRxBuffer[0]));

  // An answer without payload carries no status byte (offset 3 would be its checksum): it is not
  // a success.
  if (FRxDataLength < 1) {
    throw EZol(cEX_KE_STATE, "KE answer without status");
  }
  const std::uint8_t status = FRxBuffer[3];
  if (status == cKeStatusOk) {
    return;
  }
  if (status == cKeStatusState11) {
    throw EZol(cEX_KE_STATE11);
  }
  throw EZol(cEX_KE_STATE);
}

} // namespace zol
