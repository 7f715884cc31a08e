/*
 * Tracks who must delete the folder: an empty path_ means nothing is owned, so a moved-from
 * object's destructor removes nothing.
 */
#include "platform/TempFolder.h"

#include <system_error>
#include <utility>

namespace zol::platform {

TempFolder::TempFolder(const std::filesystem::path& base, std::string_view prefix) : path_(Create(base, prefix)) {}

TempFolder::~TempFolder() { Remove(); }

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    // The folder held so far goes first; once path_ is overwritten nothing would remove it.
    Remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TempFolder::Remove() noexcept {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec); // nothing to report on the way out
  path_.clear();
}

} // namespace zol::platform
