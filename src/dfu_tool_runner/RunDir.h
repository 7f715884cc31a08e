#pragma once
// A private folder for one run of the DFU tool: created with a unique name and mode 0700 under the
// user's temporary folder (or, when that folder does not allow running programs, under the user's
// cache folder), removed with everything in it when the object goes away. A fixed name in a shared
// folder would let another local user swap the program between writing and running it.
//
// The folder's name carries the id of the process that made it ("zolke_<pid>_<unique>"), so that a
// folder left behind by a process that was killed can be recognised and removed by the next run.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/TempFolder.h"

namespace zol {

// A failure of the temporary folder or of a file in it; the text names the path and gives the
// system's reason ("No space left on device", "Read-only file system").
class ERunFolder : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class RunDir {
public:
  // Removes stale run folders in the base first (RemoveStale), then creates a new one.
  // Throws ERunFolder when no folder can be created.
  RunDir();
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;

  const std::filesystem::path& Dir() const { return folder_.Path(); }

  // Where the folder is made: $TMPDIR (else /tmp), or the cache folder when the temporary folder
  // is mounted without the right to run programs. Exposed for tests.
  static std::filesystem::path ChooseBase();

  // The id of the process that made the run folder of that name; none when the name is not one of
  // ours.
  static std::optional<std::uint32_t> OwnerOf(std::string_view folderName);

  // Removes every run folder directly in base whose owner process no longer exists: only real
  // folders (never a symbolic link or what it points at), only this user's, only our own name
  // pattern, never one of this process. Failures are ignored: this is tidying up.
  static void RemoveStale(const std::filesystem::path& base);

private:
  static platform::TempFolder MakeFolder();
  // The per-OS parts (RunDirPosix.cpp, RunDirWin32.cpp): this process's id, and the folder to use
  // instead of the temporary folder when programs may not run from that one.
  static std::uint32_t OwnProcessId();
  static std::filesystem::path RunnableBase(const std::filesystem::path& tempBase);

  platform::TempFolder folder_;
};

// The path as UTF-8 text, for messages (wide paths on Windows keep every letter).
std::string PathText(const std::filesystem::path& path);

// Writes bytes into a new file (mode 0700 when executable, else 0600); throws ERunFolder with the
// path and the system's text on failure. An existing file of that name is replaced.
void WriteWholeFile(const std::filesystem::path& path, const void* data, std::size_t size, bool executable);

} // namespace zol
