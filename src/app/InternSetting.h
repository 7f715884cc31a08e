#pragma once
// Internal mode from the per-user setting "intern" of organisation "Quendaro", application "Zol"
// (HKEY_CURRENT_USER\Software\Quendaro\Zol on Windows, ~/.config/Quendaro/Zol.conf elsewhere).

namespace zol::app {

// True when the setting exists, is an integer and equals the build's internal-mode code. A value
// that is not an integer never switches internal mode on. The setting is only read.
bool ReadInternSetting();

} // namespace zol::app
