#include "dfu_tool_runner/Resources.h"

#include <algorithm>
#include <cctype>

#include "embedded/update_prog.h"

namespace zol {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

} // namespace

std::optional<std::span<const std::uint8_t>> FindRcData(std::string_view name) {
  if (SameName(name, "update_prog")) return embedded::update_prog();
  return std::nullopt;
}

} // namespace zol
