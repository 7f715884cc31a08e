#pragma once
// Display names of class, platform and print codes, and the checks that normalise unknown
// platform and print codes to 0xFFFF. Pure functions over fixed tables.
#include <cstdint>
#include <string>

namespace zol {

// Name of a firmware class. Class 26135 is named after the print code; for every other class the
// print code is not used. Unknown codes (0xFFFF included) give "?".
std::string ClassCodeToName(std::uint16_t cls, std::uint16_t print);
std::string PlatformCodeToName(std::uint16_t platform);
std::string PrintCodeToName(std::uint16_t print);

// The code itself when it has a display name, else 0xFFFF.
std::uint16_t CheckPlatformCode(std::uint16_t platform);
std::uint16_t CheckPrintCode(std::uint16_t print);

} // namespace zol
