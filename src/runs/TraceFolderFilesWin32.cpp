// Windows side of the trace folder's questions. A folder of traces lies in the user's own profile
// (or one the user chose): every regular file in it counts, but never a link or a folder.
#include "runs/TraceFolderFiles.h"

#include <windows.h>

#include <system_error>

namespace zol::runs {

std::uint32_t ThisProcessId() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

std::optional<OwnFile> OwnRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return std::nullopt;
  OwnFile file;
  file.size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  file.time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return file;
}

} // namespace zol::runs
