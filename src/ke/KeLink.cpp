// The KE link of TKECommThread: sending frames, the receive state machine with its time-out, the
// command exchange and the unit's power-on frame.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "ke/KECommThread.h"
#include "ke/KeFrame.h"

namespace zol {
namespace {

// FRxLength while the header of the frame being received is not complete yet.
constexpr std::int32_t cRxLengthUnknown = 10000;
// A failed read is treated like one that timed out empty; the pass then waits as long as such a
// read would have, so a dead port cannot make the receive loop spin.
constexpr std::uint32_t cFailedReadPauseMs = 200;
constexpr std::uint32_t cAfterSendPauseMs = 5;

// The unit's text bytes are single-byte characters (codes 0..255); the report takes UTF-8.
std::string Latin1ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::uint16_t WordLowFirst(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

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

void TKECommThread::ReadIntoRx(std::size_t count) {
  const auto pos = static_cast<std::size_t>(FRxPos);
  std::span<std::uint8_t> target(FRxBuffer.data() + pos, count);
  const std::optional<std::size_t> got = FhPort ? FhPort->ReadTimed(target) : std::nullopt;
  if (!got) {
    SleepMs(cFailedReadPauseMs);
    return;
  }
  FRxPos += static_cast<std::int32_t>(*got);
}

void TKECommThread::ReceiveFrame() {
  FRxLength = cRxLengthUnknown;
  for (;;) {
    if (gbCancel.load()) {
      throw EZol(cEX_CANCEL);
    }
    if (FRxPos == 0) {
      ReadIntoRx(2);
    } else if (FRxPos == 1) {
      ReadIntoRx(1);
    }

    if (FRxLength == cRxLengthUnknown) {
      if (FRxPos >= 2) {
        const bool isLong = KeIsLongFrame(FRxBuffer[0]);
        if (isLong && FRxPos == 2) {
          ReadIntoRx(1);
        }
        if (FRxPos >= static_cast<std::int32_t>(KeHeaderSize(FRxBuffer[0]))) {
          const std::span<const std::uint8_t> header(FRxBuffer.data(), KeHeaderSize(FRxBuffer[0]));
          const std::size_t frameLength = KeFrameLength(header);
          // A long length field can announce up to 65535 payload bytes, more than the receive area
          // holds. No unit sends such a frame, so its header is corrupt: it is refused at once as a
          // frame that fails its check (101), before any byte of it is stored beyond the header.
          // Waiting for it instead would end in a misleading time-out only after 10 s.
          if (frameLength > FRxBuffer.size()) {
            throw EZol(cEX_KE_CRC, "KE frame longer than the receive buffer");
          }
          FRxDataLength = static_cast<std::int32_t>(KePayloadLength(header));
          FRxLength = static_cast<std::int32_t>(frameLength);
          ReadIntoRx(frameLength - static_cast<std::size_t>(FRxPos));
        }
      }
    } else if (FRxPos < FRxLength) {
      // The rest of the frame came only in part: ask again for what is still missing. The wait's
      // time limit still applies.
      ReadIntoRx(static_cast<std::size_t>(FRxLength - FRxPos));
    }

    if (FRxLength != cRxLengthUnknown && FRxPos >= FRxLength) {
      if (!KeCheckFrame(std::span<const std::uint8_t>(FRxBuffer.data(), static_cast<std::size_t>(FRxLength)))) {
        throw EZol(cEX_KE_CRC);
      }
      FRxPos = 0;
      return;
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

void TKECommThread::PostText(TextQueue& slot, std::int32_t value, std::string text) {
  slot.Append(std::move(text));
  Post(cNT_TEXT, value);
}

void TKECommThread::WaitPowerOn() {
  StartRxTimeout();
  ReceiveFrame();

  const std::uint8_t* f = FRxBuffer.data();
  const auto length = static_cast<std::size_t>(FRxLength);
  if (KeFrameType(f[0]) != cKePowerOnFrameType || length < 10 || (f[2] & 0x01u) == 0) {
    throw EZol(cEX_KE_POR);
  }

  std::string por = "POR" + std::to_string(length) + ": ";
  for (std::size_t i = 0; i < length; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", f[i]);
    por += hex;
  }
  PostText(gsReportText, cTEXT_REPORT, std::move(por));

  if (length >= 12) {
    // Text from offset 12 up to the byte before the checksum (empty for lengths 12 and 13).
    const std::size_t textEnd = length - 1;
    const std::span<const std::uint8_t> textBytes =
        textEnd > 12 ? std::span<const std::uint8_t>(f + 12, textEnd - 12) : std::span<const std::uint8_t>();
    std::string unit = "CL" + std::to_string(WordLowFirst(f + 4)) + " PF" + std::to_string(WordLowFirst(f + 6)) +
                       " PR" + std::to_string(WordLowFirst(f + 8)) + " V" + std::to_string(f[10]) + " B" +
                       std::to_string(f[11]) + " [" + Latin1ToUtf8(textBytes) + "]";
    PostText(gsUnitInfoText, cTEXT_UNIT_INFO, std::move(unit));
  }

  // Acknowledge with the received byte 0 and no payload (a 3-byte short frame).
  SendFrame(f[0], 0);
}

} // namespace zol
