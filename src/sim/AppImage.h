#pragma once
// Checks a WLAN application image as the module's boot code would before starting it (header
// magic, segment table, XOR checksum, optional appended SHA-256) and reads the version text from
// the application description at the start of the first segment.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zolsim {

struct AppImageInfo {
  std::string error;                    // empty when the image is valid
  std::string versionText;              // e.g. "1.04"
  std::optional<std::uint16_t> version; // major in the high byte; absent if the text is not "M.mm"
  bool Ok() const { return error.empty(); }
};

AppImageInfo CheckAppImage(std::span<const std::uint8_t> image);

// "1.04" -> 0x0104; nullopt for anything else.
std::optional<std::uint16_t> ParseVersionText(const std::string& text);

} // namespace zolsim
