#include <windows.h>

#include <string>

#include "platform/UserIdentity.h"
#include "platform/Utf8.h"

namespace zol::platform {

namespace {

std::string Utf8OrEmpty(const std::wstring& wide) {
  try {
    return Utf8FromWide(wide);
  } catch (const TextConversionError&) {
    return {};
  }
}

} // namespace

std::string LoginName() {
  std::wstring name(257, L'\0'); // UNLEN + 1
  DWORD size = static_cast<DWORD>(name.size());
  if (!GetUserNameW(name.data(), &size) || size == 0) return {};
  name.resize(size - 1); // the count includes the terminating null
  return Utf8OrEmpty(name);
}

std::string HostName() {
  for (const COMPUTER_NAME_FORMAT format : {ComputerNameDnsHostname, ComputerNameNetBIOS}) {
    DWORD size = 0;
    GetComputerNameExW(format, nullptr, &size); // asks for the size, counting the null
    if (size == 0) continue;
    std::wstring name(size, L'\0');
    if (!GetComputerNameExW(format, name.data(), &size)) continue;
    name.resize(size); // without the null now
    if (!name.empty()) return Utf8OrEmpty(name);
  }
  return {};
}

} // namespace zol::platform
