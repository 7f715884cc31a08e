// The per-user settings on POSIX systems: the INI file Quendaro/Zol.conf in the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"
#include "settings/SettingValue.h"

namespace zol {

namespace {

// A settings file is a few lines; anything larger is not one of ours.
constexpr off_t cMaxSettingsFile = 1 << 20;

// The whole file; none when it is missing, not a regular file (a FIFO would block), too large or
// cannot be read.
std::optional<std::string> ReadSettingsFile(const std::string& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > cMaxSettingsFile) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > static_cast<std::size_t>(cMaxSettingsFile)) return std::nullopt;
  }
  return content;
}

} // namespace

std::optional<SettingValue> ReadUserSetting(std::string_view name) {
  const auto path = SettingsFilePath();
  if (!path) return std::nullopt;
  const auto content = ReadSettingsFile(path->string());
  if (!content) return std::nullopt;
  return IniGeneralValue(*content, name);
}

} // namespace zol
