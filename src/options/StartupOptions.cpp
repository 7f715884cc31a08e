#include "options/StartupOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "comm/SharedOptions.h"

namespace zol {

std::int32_t giInternLevel = 0;
bool gbClearsMeasurements = false;

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

#define ZOL_STR2(x) #x
#define ZOL_STR(x) ZOL_STR2(x)

} // namespace

std::string GetParamValue(const std::vector<std::string>& args, std::string_view prefix, std::string_view def) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > prefix.size() && StartsWithNoCase(arg, prefix)) return arg.substr(prefix.size(), cMaxParamValue);
  }
  return std::string(def);
}

StartupOptions EvaluateStartupOptions(bool internalMode, const std::vector<std::string>& args) {
  StartupOptions o;
  if (internalMode && GetParamValue(args, "cc:", "") == "-") o.compareClass = false;
  const std::string mf = GetParamValue(args, "mf:", "");
  if (mf == "+") o.clearsMeasurements = true;
  else if (mf == "-") o.clearsMeasurements = false;
  if (internalMode) {
    o.internLevel = 1;
    if (GetParamValue(args, "f:", "-") == "+") o.internLevel = 2;
  }
  return o;
}

void ApplyStartupOptions(const StartupOptions& options) {
  gbCompareClass = options.compareClass;
  gbClearsMeasurements = options.clearsMeasurements;
  giInternLevel = options.internLevel;
}

std::int32_t InternCode() {
  std::int32_t code = 0;
  const std::string_view text = ZOL_STR(ZOL_INTERN_CODE);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  // A build setting that is not a positive number can never switch internal mode on.
  if (ec != std::errc() || end != text.data() + text.size() || code <= 0) return -1;
  return code;
}

bool InternValueMatches(std::string_view value, std::int32_t code) {
  if (code <= 0) return false;
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = Trim(value.substr(1, value.size() - 2));
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty() || !std::isdigit(static_cast<unsigned char>(value.front()))) return false;
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  return ec == std::errc() && end == value.data() + value.size() && number == code;
}

bool InternSettingMatches(const SettingValue& value, std::int32_t code) {
  switch (value.kind) {
  case SettingValue::Kind::Text:
    return InternValueMatches(value.text, code);
  case SettingValue::Kind::Integer:
    return code > 0 && value.integer == code;
  case SettingValue::Kind::Other:
    break;
  }
  return false;
}

bool IsIntern() {
  const auto value = ReadUserSetting("intern");
  return value && InternSettingMatches(*value, InternCode());
}

const char* const cInternalModeHelp =
    "Internal mode is on when the per-user setting \"intern\" holds the internal-mode code\n"
#ifdef _WIN32
    "(registry: HKEY_CURRENT_USER\\Software\\Quendaro\\Zol, value \"intern\", REG_SZ or REG_DWORD).\n";
#else
    "($XDG_CONFIG_HOME/Quendaro/Zol.conf or ~/.config/Quendaro/Zol.conf, section [General]).\n";
#endif

} // namespace zol
