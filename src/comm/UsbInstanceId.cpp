#include "comm/UsbInstanceId.h"

#include <cctype>
#include <vector>

namespace zol {

namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// "VID_0403" with key "VID_": the four hex digits in lower case; nothing for anything else.
std::optional<std::string> HexField(std::string_view token, std::string_view key) {
  if (token.size() != key.size() + 4 || !EqualsIgnoringCase(token.substr(0, key.size()), key)) return std::nullopt;
  std::string digits;
  for (const char c : token.substr(key.size())) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digits;
}

// The vendor and product id among the tokens of the device part; nothing unless both are there.
bool FindIds(const std::vector<std::string_view>& tokens, InstanceIdParts& parts) {
  std::optional<std::string> vendor;
  std::optional<std::string> product;
  for (const auto token : tokens) {
    if (!vendor) vendor = HexField(token, "VID_");
    if (!product) product = HexField(token, "PID_");
  }
  if (!vendor || !product) return false;
  parts.vendorId = *vendor;
  parts.productId = *product;
  return true;
}

// Windows makes up the instance part of a device without a serial number from its place on the
// bus, always with '&' in it; a serial number the device reports never has one there.
bool IsRealSerial(std::string_view text) { return !text.empty() && text.find('&') == std::string_view::npos; }

} // namespace

std::optional<InstanceIdParts> ParseInstanceId(std::string_view id) {
  const auto parts = Split(id, '\\');
  if (parts.size() != 3) return std::nullopt;
  InstanceIdParts result;
  if (EqualsIgnoringCase(parts[0], "USB")) {
    if (!FindIds(Split(parts[1], '&'), result)) return std::nullopt;
    if (IsRealSerial(parts[2])) result.serial = std::string(parts[2]);
    return result;
  }
  if (EqualsIgnoringCase(parts[0], "FTDIBUS")) {
    // VID_xxxx+PID_xxxx+<serial><channel letter>
    const auto tokens = Split(parts[1], '+');
    if (tokens.size() < 2 || !FindIds(tokens, result)) return std::nullopt;
    result.adapterBus = true;
    if (tokens.size() >= 3) {
      const std::string_view last = tokens.back();
      const bool channel = last.size() >= 2 && std::isupper(static_cast<unsigned char>(last.back())) != 0;
      if (channel && IsRealSerial(last)) result.serial = std::string(last.substr(0, last.size() - 1));
    }
    return result;
  }
  return std::nullopt;
}

} // namespace zol
