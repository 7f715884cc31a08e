// The per-user settings on Windows: values of the registry key HKEY_CURRENT_USER\Software\Quendaro\Zol,
// opened for reading only.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingValue.h"

namespace zol {

std::optional<SettingValue> ReadUserSetting(std::string_view name) {
  const wchar_t* const cKey = L"Software\\Quendaro\\Zol";
  const std::wstring valueName(name.begin(), name.end()); // setting names are ASCII
  // First the type and the size, then the data; a value that changes in between is read again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS rc =
        RegGetValueW(HKEY_CURRENT_USER, cKey, valueName.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    std::vector<unsigned char> data(size + sizeof(wchar_t));
    DWORD got = static_cast<DWORD>(data.size());
    rc = RegGetValueW(HKEY_CURRENT_USER, cKey, valueName.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &got);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return std::nullopt;
    switch (type) {
    case REG_DWORD: {
      if (got != sizeof(std::int32_t)) return SettingValue{};
      std::int32_t v = 0;
      std::memcpy(&v, data.data(), sizeof v);
      return SettingValue::Integer(v);
    }
    case REG_QWORD: {
      if (got != sizeof(std::int64_t)) return SettingValue{};
      std::int64_t v = 0;
      std::memcpy(&v, data.data(), sizeof v);
      return SettingValue::Integer(v);
    }
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::u16string text(got / sizeof(char16_t), u'\0');
      std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
      if (const auto end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
      return SettingFromText(text);
    }
    default:
      return SettingValue{};
    }
  }
  return std::nullopt;
}

} // namespace zol
