#pragma once
// Start-up settings: the command-line options "cc:", "mf:", "f:" and the per-user setting "intern"
// that switches internal mode on.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingValue.h"

namespace zol {

// Start-up state beside the shared options; fixed once at start-up.
extern std::int32_t giInternLevel; // 0 normal, 1 internal mode, 2 internal mode with file functions
extern bool gbClearsMeasurements;  // the update clears the logger's measurements

inline constexpr std::size_t cMaxParamValue = 1000;

// The value of the first argument that is longer than prefix and starts with it (letter case
// ignored): the rest of the argument, at most 1000 characters. args[0] is the program path and is
// not examined. Returns def when no argument matches.
std::string GetParamValue(const std::vector<std::string>& args, std::string_view prefix, std::string_view def);

struct StartupOptions {
  bool compareClass = true;
  bool clearsMeasurements = false;
  std::int32_t internLevel = 0;
  friend bool operator==(const StartupOptions&, const StartupOptions&) = default;
};

// Evaluates the options (args[0] = program path): "cc:-" clears gbCompareClass in internal mode,
// "mf:+"/"mf:-" set gbClearsMeasurements always, internal mode gives level 1 and "f:+" level 2.
// Other values are ignored.
StartupOptions EvaluateStartupOptions(bool internalMode, const std::vector<std::string>& args);

// Stores the result in gbCompareClass, gbClearsMeasurements and giInternLevel.
void ApplyStartupOptions(const StartupOptions& options);

// What internal mode unlocks, for the window and the command line alike: the "Read info only"
// check box (--read-info-only) in internal mode, the file functions (File button, Info > File
// version; --header) with f:+ (level 2). Call after ApplyStartupOptions.
inline bool ReadInfoOnlyOffered(bool internalMode) { return internalMode; }
inline bool FileFunctionsOffered() { return giInternLevel == 2; }

// The help lines that say where internal mode is switched on (two lines, each ending in "\n").
extern const char* const cInternalModeHelp;

// The internal-mode code of this build (ZOL_INTERN_CODE).
std::int32_t InternCode();

// True when the text of the setting "intern" is an integer equal to code. Surrounding blanks and
// one pair of double quotes are allowed; anything else that is not an integer gives false.
bool InternValueMatches(std::string_view value, std::int32_t code);

// True when the value of the setting "intern" (a text as above, or a number) equals code.
bool InternSettingMatches(const SettingValue& value, std::int32_t code);

// Internal mode: the per-user setting "intern" (ReadUserSetting) exists, is an integer and equals
// InternCode(). Never writes the setting. The window and the command line both decide with this.
bool IsIntern();

} // namespace zol
