#pragma once
// SHA-256 of the images the catalogue carries, as a unit holds them after a complete update: the
// inflated image of a WLAN entry, the application binary inside the package of a BLE entry.
#include <string>

namespace zol::test {

// Lower-case hex; throws std::runtime_error when the entry cannot be unpacked.
std::string ExpectedImageSha256(int catalogueIndex);

} // namespace zol::test
