// The WLAN unit's power-on frame, the first frame it sends once the logger has passed the line to it
// (transparent mode): checked, reported (the frame in hex on the report, the unit's identity and
// text on the unit information) and acknowledged.
#include <cstdio>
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
