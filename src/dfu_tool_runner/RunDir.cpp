#include "dfu_tool_runner/RunDir.h"

#include <charconv>
#include <system_error>

#include "platform/Path.h"
#include "platform/Utf8.h"

namespace zol {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view cRunPrefix = "zolke_";

} // namespace

std::string PathText(const fs::path& path) {
  try {
    return platform::Utf8FromPath(path);
  } catch (const platform::TextConversionError&) {
    return "(a folder whose name is not valid Unicode)";
  }
}

fs::path RunDir::ChooseBase() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec || base.empty()) base = "/tmp";
  return RunnableBase(base);
}

std::optional<std::uint32_t> RunDir::OwnerOf(std::string_view name) {
  if (!name.starts_with(cRunPrefix)) return std::nullopt;
  name.remove_prefix(cRunPrefix.size());
  const auto sep = name.find('_');
  if (sep == 0 || sep == std::string_view::npos || sep + 1 == name.size()) return std::nullopt;
  std::uint32_t pid = 0;
  const auto digits = name.substr(0, sep);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid == 0) return std::nullopt;
  for (const char c : name.substr(sep + 1)) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!plain) return std::nullopt;
  }
  return pid;
}

platform::TempFolder RunDir::MakeFolder() {
  const fs::path base = ChooseBase();
  RemoveStale(base);
  try {
    return platform::TempFolder(base, std::string(cRunPrefix) + std::to_string(OwnProcessId()) + "_");
  } catch (const platform::TempFolderError& e) {
    throw ERunFolder("Cannot create a temporary folder in " + PathText(base) + ": " + e.what());
  }
}

RunDir::RunDir() : folder_(MakeFolder()) {}

} // namespace zol
