#pragma once
// Read-only data resources of the updater, looked up by name (letter case ignored).
// "update_prog" is the DFU tool's program file, built from the same tree and linked in.
#include <optional>
#include <span>
#include <cstdint>
#include <string>
#include <string_view>

namespace zol {

std::optional<std::span<const std::uint8_t>> FindRcData(std::string_view name);

} // namespace zol
