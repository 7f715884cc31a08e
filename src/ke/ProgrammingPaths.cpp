// The programming paths by bootloader kind, and the switch into transparent mode that each path
// starts with: the logger relays the line to the unit from then on.
#include <algorithm>
#include <iterator>

#include "ke/KECommThread.h"

namespace zol {
namespace {

constexpr std::uint8_t cLoggerCmdTransparent = 2;
constexpr std::uint8_t cTowardsUnit = 0x30;

} // namespace

const TKECommThread::ProgrammingPath* TKECommThread::FindProgrammingPath(const TBl3FileHeader& header) {
  static constexpr ProgrammingPath cPaths[] = {
      {BootloaderKind::Wlan, &TKECommThread::ProgramWlan, cWlanSettlingSeconds},
      {BootloaderKind::Ble, &TKECommThread::ProgramBle, cBleSettlingSeconds},
  };
  const auto* found = std::find_if(std::begin(cPaths), std::end(cPaths),
                                   [&header](const ProgrammingPath& path) { return IsKind(header, path.kind); });
  return found == std::end(cPaths) ? nullptr : found;
}

void TKECommThread::EnterTransparentMode() { SendCommand(true, cLoggerCmdTransparent, cTowardsUnit); }

} // namespace zol
