#pragma once
// The per-user settings of the updater ("intern"), read the way the Qt settings store keeps them:
// an INI file on Linux (~/.config/Quendaro/Zol.conf) and the registry on Windows
// (HKEY_CURRENT_USER\Software\Quendaro\Zol). Both programs, the window and the command line, read
// the setting through this one reader, so that they always agree on internal mode.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zol {

// One setting's value as the store holds it.
struct SettingValue {
  enum class Kind {
    Text,    // a plain text (UTF-8)
    Integer, // a number stored as a number (a registry DWORD or QWORD, an INI @Variant of an integer)
    Other,   // anything else: a list, a rectangle, a serialised value of another type
  };
  Kind kind = Kind::Other;
  std::string text;
  std::int64_t integer = 0;

  static SettingValue Text(std::string t) { return {Kind::Text, std::move(t), 0}; }
  static SettingValue Integer(std::int64_t i) { return {Kind::Integer, {}, i}; }
  friend bool operator==(const SettingValue&, const SettingValue&) = default;
};

// The value of key in the [General] section of an INI file's content. The rules are those of the Qt
// settings store's INI format: keys before any section belong to [General]; the section name is
// matched without regard to letter case and blanks; repeated sections add to each other and the last
// occurrence of a key wins; a ';' outside double quotes starts a comment; values are unquoted and
// unescaped (\n, \x41, \101, ...), a ',' outside quotes makes a list; "@@" stands for a leading "@",
// "@String(..)" and "@ByteArray(..)" for texts, "@Variant(..)" for a serialised value and "@Invalid()"
// for no value. None when the key is missing or its last value is "@Invalid()".
std::optional<SettingValue> IniGeneralValue(std::string_view content, std::string_view key);

// A text as the settings store turns it into a value (the "@" forms above). None for "@Invalid()".
std::optional<SettingValue> SettingFromText(const std::u16string& text);

// Where the per-user settings live on POSIX systems: $XDG_CONFIG_HOME/Quendaro/Zol.conf when that
// variable holds an absolute path, else ~/.config/Quendaro/Zol.conf. None without either.
std::optional<std::filesystem::path> SettingsFilePath();

// The per-user setting name of organisation "Quendaro", application "Zol", read only. None when it
// is missing or cannot be read.
std::optional<SettingValue> ReadUserSetting(std::string_view name);

} // namespace zol
