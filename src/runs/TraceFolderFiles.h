#pragma once
// What the folder of traces asks of the system: this process's id (a part of every trace's name)
// and whether a file in the folder is a trace of this user's own. POSIX and Win32 sides beside it.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace zol::runs {

std::uint32_t ThisProcessId();

struct OwnFile {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time; // last modification
};

// Size and modification time of path when it is a regular file itself (not a link, not a folder)
// that this user owns; POSIX: its owner is the effective user. Windows, where a folder of traces is
// no one else's, takes every regular file. None otherwise, and when the file cannot be looked at.
std::optional<OwnFile> OwnRegularFile(const std::filesystem::path& path);

} // namespace zol::runs
