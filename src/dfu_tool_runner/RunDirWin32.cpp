// Windows side of the run folder: always under the user's temporary folder, stale folders found by
// their names (whose owner process has ended), and files written through wide paths.
#include <windows.h>

#include <system_error>

#include "dfu_tool_runner/RunDir.h"
#include "platform/SystemError.h"
#include "platform/UniqueHandle.h"

namespace zol {
namespace fs = std::filesystem;

namespace {

bool ProcessGone(std::uint32_t pid) {
  const platform::UniqueHandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!h) return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
  DWORD code = 0;
  return GetExitCodeProcess(h.Get(), &code) && code != STILL_ACTIVE;
}

} // namespace

std::uint32_t RunDir::OwnProcessId() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

fs::path RunDir::RunnableBase(const fs::path& tempBase) { return tempBase; }

void RunDir::RemoveStale(const fs::path& base) {
  const std::uint32_t self = OwnProcessId();
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = OwnerOf(PathText(it->path().filename()));
    if (!owner || *owner == self) continue;
    std::error_code sec;
    if (!fs::is_directory(it->symlink_status(sec)) || sec) continue;
    if (ProcessGone(*owner)) {
      std::error_code rec;
      fs::remove_all(it->path(), rec);
    }
  }
}

void WriteWholeFile(const fs::path& path, const void* data, std::size_t size, bool /*executable*/) {
  platform::UniqueHandle h(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) throw ERunFolder("Cannot create " + PathText(path) + ": " + platform::SystemErrorText(GetLastError()));
  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  DWORD err = ERROR_SUCCESS;
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(h.Get(), p, chunk, &written, nullptr) || written == 0) {
      err = GetLastError();
      break;
    }
    p += written;
    left -= written;
  }
  if (!CloseHandle(h.Release()) && err == ERROR_SUCCESS) err = GetLastError();
  if (left > 0 || err != ERROR_SUCCESS)
    throw ERunFolder("Cannot write " + PathText(path) + ": " +
                     platform::SystemErrorText(err == ERROR_SUCCESS ? ERROR_WRITE_FAULT : err));
}

} // namespace zol
