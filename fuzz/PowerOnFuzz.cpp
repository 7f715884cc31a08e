// The report of the unit's power-on frame. The input becomes the payload of a frame with a correct
// checksum (so every input reaches the report), which the worker receives, reports and acknowledges.
//
// Input: byte 0 is the frame's byte 0 (the type is forced to the power-on type when bit 7 is clear),
// the rest is the payload, cut to the most a frame of that type carries (100 bytes short, 1500 long):
// the fuzzer's longer inputs still make a frame instead of a length_error from the frame builder.
// A long frame beyond the receive area (1501 bytes) is refused before its type is looked at (101).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "KeProbe.h"
#include "comm/EZol.h"
#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "ke/KeFrame.h"

namespace {
using namespace zol;
using namespace zol::fuzz;

bool ValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t follow = 0;
    if (c < 0x80) follow = 0;
    else if ((c & 0xE0u) == 0xC0u && c >= 0xC2u) follow = 1;
    else if ((c & 0xF0u) == 0xE0u) follow = 2;
    else if ((c & 0xF8u) == 0xF0u && c <= 0xF4u) follow = 3;
    else return false;
    if (i + follow >= s.size()) return false;
    for (std::size_t k = 1; k <= follow; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0u) != 0x80u) return false;
    i += follow + 1;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  std::uint8_t byte0 = in.Byte();
  if ((byte0 & 0x80u) == 0) byte0 = static_cast<std::uint8_t>((byte0 & 0x07u) | KeTypeToByte0(cKePowerOnFrameType));
  auto payload = in.Rest();
  payload = payload.first(std::min(payload.size(), KeIsLongFrame(byte0) ? cKeLongMaxPayload : cKeShortMaxPayload));
  std::vector<std::uint8_t> frame(payload.size() + cKeLongOverhead);
  std::copy(payload.begin(), payload.end(), frame.begin() + static_cast<std::ptrdiff_t>(KeHeaderSize(byte0)));
  frame.resize(KeBuildFrame(frame, byte0, payload.size()));

  ResetSharedOptions();
  StepClock clock;
  WorkerEnv env;
  env.clock = &clock;
  CountingTarget target;
  KeProbe probe(target, env);
  std::vector<std::uint8_t> written;
  probe.UsePort(std::make_unique<FuzzPort>(frame, clock, FuzzPortOptions{}, &written));

  const bool isPowerOn = KeFrameType(byte0) == cKePowerOnFrameType && frame.size() >= 10 && (frame[2] & 0x01u) != 0;
  try {
    probe.WaitPowerOn();
    Check(isPowerOn, "only a power-on frame of 10 bytes or more with bit 0 set is accepted");
    const auto report = gsReportText.TakeOldest();
    Check(report.has_value() && report->rfind("POR" + std::to_string(frame.size()) + ": ", 0) == 0,
          "the report line starts with POR and the length");
    Check(report->size() == 5 + std::to_string(frame.size()).size() + 3 * frame.size(), "one hex pair per byte");
    const auto unit = gsUnitInfoText.TakeOldest();
    Check(unit.has_value() == (frame.size() >= 12), "the unit line comes with 12 bytes or more");
    if (unit) Check(ValidUtf8(*unit), "the unit line is valid UTF-8");
    Check(written.size() == 3 && written[0] == byte0 && written[1] == 0, "the acknowledgement echoes byte 0");
  } catch (const EZol& e) {
    Check(!isPowerOn, "a valid power-on frame is accepted");
    if (frame.size() > cCommBufferSize) {
      Check(e.iException == cEX_KE_CRC, "a frame longer than the receive area is refused with 101");
    } else {
      Check(e.iException == cEX_KE_POR, "any other frame is refused with 102");
    }
  }
  ResetSharedOptions();
  return 0;
}
