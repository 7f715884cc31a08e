#pragma once
// A private folder for one run of the DFU tool: created with a unique name and mode 0700 under the
// user's temporary folder (or, when that folder does not allow running programs, under the user's
// cache folder), removed with everything in it when the object goes away. A fixed name in a shared
// folder would let another local user swap the program between writing and running it.
#include <filesystem>
#include <string>

namespace zol {

class TRunDir {
public:
  // Throws std::runtime_error when no folder can be created.
  TRunDir();
  ~TRunDir();
  TRunDir(const TRunDir&) = delete;
  TRunDir& operator=(const TRunDir&) = delete;

  // The folder with its trailing separator.
  std::string Path() const;

  // Where the folder is made: $TMPDIR (else /tmp), or the cache folder when the temporary folder
  // is mounted without the right to run programs. Exposed for tests.
  static std::filesystem::path ChooseBase();

private:
  std::filesystem::path dir_;
};

// Writes bytes into a new file (mode 0700 when executable, else 0600); throws std::runtime_error
// with the system's text on failure. An existing file of that name is replaced.
void WriteWholeFile(const std::filesystem::path& path, const void* data, std::size_t size, bool executable);

} // namespace zol
