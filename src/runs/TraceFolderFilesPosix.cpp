// POSIX side of the trace folder's questions: lstat, so a link is seen as a link; the owner is
// compared with the effective user, who is the one that can remove the file from a sticky folder.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "runs/TraceFolderFiles.h"

namespace zol::runs {

std::uint32_t ThisProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<OwnFile> OwnRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  using namespace std::chrono;
  const auto modified = system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
  return OwnFile{static_cast<std::uintmax_t>(st.st_size), file_clock::from_sys(modified)};
}

} // namespace zol::runs
