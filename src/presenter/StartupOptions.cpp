#include "presenter/StartupOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "comm/SharedOptions.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

// Two steps, because # does not expand its argument: ZOL_STR expands the macro first, so a code of
// 42 becomes "42". An undefined ZOL_INTERN_CODE becomes its own name, which InternCode turns into
// -1.
#define ZOL_STR2(x) #x
#define ZOL_STR(x) ZOL_STR2(x)

} // namespace

std::string GetParamValue(const std::vector<std::string>& args, std::string_view prefix, std::string_view def) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A bare prefix is passed over, so "mf:" followed by "MF:+" still gives "+"; of several
    // matches the first wins.
    if (arg.size() > prefix.size() && StartsWithNoCase(arg, prefix))
      return arg.substr(prefix.size(), cMaxParamValue);
  }
  return std::string(def);
}

StartupOptions EvaluateStartupOptions(bool internalMode, const std::vector<std::string>& args) {
  StartupOptions o;
  if (internalMode && GetParamValue(args, "cc:", "") == "-") o.gbCompareClass = false;
  const std::string mf = GetParamValue(args, "mf:", "");
  if (mf == "+") o.gbClearsMeasurements = true;
  else if (mf == "-") o.gbClearsMeasurements = false;
  if (internalMode) {
    o.giInternLevel = 1;
    if (GetParamValue(args, "f:", "-") == "+") o.giInternLevel = 2;
  }
  return o;
}

void ApplyStartupOptions(const StartupOptions& options) {
  gbCompareClass = options.gbCompareClass;
  gbClearsMeasurements = options.gbClearsMeasurements;
  giInternLevel = options.giInternLevel;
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
  // The size test keeps a lone quote, which is both first and last character, from being taken as
  // a pair.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = Trim(value.substr(1, value.size() - 2));
  // from_chars accepts no leading plus, so it is dropped here; the digit test that follows refuses
  // "+-5" and any minus sign.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty() || !std::isdigit(static_cast<unsigned char>(value.front()))) return false;
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The end test refuses "42x", and a number too large for 64 bits fails through ec.
  return ec == std::errc() && end == value.data() + value.size() && number == code;
}

std::optional<std::filesystem::path> SettingsFilePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative path counts as unset, and HOME is tried instead.
  if (xdg != nullptr && *xdg == '/') return std::filesystem::path(xdg) / "Quendaro" / "Zol.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".config" / "Quendaro" / "Zol.conf";
  return std::nullopt;
}

std::optional<std::string> ReadIniGeneralValue(const std::filesystem::path& file, std::string_view key) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Keys outside any section belong to [General] as well.
  bool inGeneral = true;
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      inGeneral = line == "[General]";
      continue;
    }
    if (!inGeneral) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (Trim(line.substr(0, eq)) == key) return std::string(Trim(line.substr(eq + 1)));
  }
  return std::nullopt;
}

bool IsIntern() {
#ifdef _WIN32
  // HKEY_CURRENT_USER\Software\Quendaro\Zol, value "intern", opened read-only.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quendaro\\Zol", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool intern = false;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, L"intern", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    if (type == REG_DWORD && size == sizeof(DWORD)) {
      DWORD value = 0;
      if (RegQueryValueExW(key, L"intern", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS)
        intern = static_cast<std::int64_t>(value) == InternCode();
    } else if (type == REG_SZ && size <= 64 * sizeof(wchar_t)) {
      wchar_t text[65] = {};
      DWORD bytes = 64 * sizeof(wchar_t);
      if (RegQueryValueExW(key, L"intern", nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes) == ERROR_SUCCESS) {
        std::string narrow;
        for (const wchar_t* p = text; *p != L'\0'; ++p) narrow.push_back(*p < 128 ? static_cast<char>(*p) : '?');
        intern = InternValueMatches(narrow, InternCode());
      }
    }
  }
  RegCloseKey(key);
  return intern;
#else
  const auto path = SettingsFilePath();
  if (!path) return false;
  const auto value = ReadIniGeneralValue(*path, "intern");
  return value && InternValueMatches(*value, InternCode());
#endif
}

} // namespace zol
