#include "comm/SerialPortList.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <dbt.h>

#include "platform/Utf8.h"
#endif

namespace zol {

namespace {

bool StartsWithVcp(const std::string& name) {
  static constexpr std::string_view cPrefix = "\\device\\vcp";
  if (name.size() < cPrefix.size()) return false;
  for (std::size_t i = 0; i < cPrefix.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    if (c != cPrefix[i]) return false;
  }
  return true;
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

std::vector<std::string> FilterVcpPorts(const std::vector<SerialMapValue>& values) {
  // The list starts as the value names; walking from the last entry to the first, a VCP entry is
  // replaced by its port name and any other entry is removed. The survivors keep their order.
  std::vector<std::string> list;
  list.reserve(values.size());
  for (const auto& v : values) list.push_back(v.name);
  for (std::size_t i = list.size(); i-- > 0;) {
    if (StartsWithVcp(list[i])) list[i] = values[i].data;
    else list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return list;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // Compare the numbers without their leading zeros: first by length, then digit by digit.
      std::size_t si = i;
      std::size_t sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int cmp = a.compare(si, ei - si, b, sj, ej - sj);
      if (cmp != 0) return cmp < 0;
      // Equal numbers: the shorter spelling (fewer leading zeros) first, so the order is total.
      if (ei - i != ej - j) return ei - i < ej - j;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

std::vector<std::string> ListDriverTtys(const std::filesystem::path& sysfsRoot, const std::string& driver) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(sysfsRoot / "class" / "tty", ec);
  if (ec) return {};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    std::error_code linkEc;
    const fs::path target = fs::canonical(it->path() / "device" / "driver", linkEc);
    if (linkEc) continue; // no device (virtual console, pty) or no driver bound
    if (target.filename() == driver) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  std::vector<std::string> list;
  list.reserve(names.size());
  for (const auto& n : names) list.push_back("/dev/" + n);
  return list;
}

namespace {

// One attribute file of a sysfs device directory, without its line end; empty when absent.
std::string ReadAttribute(const std::filesystem::path& dir, const char* name) {
  std::ifstream in(dir / name, std::ios::binary);
  if (!in) return {};
  // Attributes are short; a bounded read keeps a strange file from filling memory.
  std::string text(256, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0')) text.pop_back();
  return text;
}

// True when `path` is `root` or lies below it (both canonical).
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

} // namespace

std::optional<UsbIdentity> ReadUsbIdentity(const std::filesystem::path& sysfsRoot, const std::string& port) {
  namespace fs = std::filesystem;
  const std::string name = fs::path(port).filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::canonical(sysfsRoot, ec);
  if (ec) return std::nullopt;
  fs::path dir = fs::canonical(root / "class" / "tty" / name / "device", ec);
  if (ec) return std::nullopt; // no such tty, or one without a device
  // tty -> usb-serial port -> USB interface -> USB device: the first one with idVendor.
  while (IsWithin(dir, root) && dir != root) {
    if (fs::is_regular_file(dir / "idVendor", ec)) {
      UsbIdentity id;
      id.vendorId = ReadAttribute(dir, "idVendor");
      id.productId = ReadAttribute(dir, "idProduct");
      id.manufacturer = ReadAttribute(dir, "manufacturer");
      id.product = ReadAttribute(dir, "product");
      id.serial = ReadAttribute(dir, "serial");
      return id;
    }
    dir = dir.parent_path();
  }
  return std::nullopt;
}

bool IsDriverTty(const std::filesystem::path& sysfsRoot, const std::string& port, const std::string& driver) {
  namespace fs = std::filesystem;
  const std::string name = fs::path(port).filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code ec;
  const fs::path target = fs::canonical(sysfsRoot / "class" / "tty" / name / "device" / "driver", ec);
  return !ec && target.filename() == driver;
}

std::optional<int> ReadLatencyTimer(const std::filesystem::path& sysfsRoot, const std::string& port) {
  namespace fs = std::filesystem;
  const std::string name = fs::path(port).filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::string text = ReadAttribute(sysfsRoot / "class" / "tty" / name / "device", "latency_timer");
  if (text.empty() || text.size() > 3) return std::nullopt;
  int ms = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    ms = ms * 10 + (c - '0');
  }
  return ms;
}

#ifdef _WIN32

namespace {

// A registry text as UTF-8; one that is no valid UTF-16 names no port we could open.
std::string Narrow(const wchar_t* text, int length) {
  if (length <= 0) return {};
  try {
    return platform::Utf8FromWide(std::wstring_view(text, static_cast<std::size_t>(length)));
  } catch (const platform::TextConversionError&) {
    return {};
  }
}

// Closes the registry key when it goes out of scope.
struct RegKey {
  HKEY key = nullptr;
  ~RegKey() {
    if (key != nullptr) RegCloseKey(key);
  }
};

} // namespace

bool IsPortDeviceChange(std::uintptr_t wParam, std::intptr_t lParam) {
  if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) return false;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  return header != nullptr && header->dbch_devicetype == DBT_DEVTYP_PORT;
}

void GetSerialPorts(std::vector<std::string>& list) {
  list.clear();
  RegKey reg;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"hardware\\devicemap\\serialcomm", 0, KEY_QUERY_VALUE, &reg.key) !=
      ERROR_SUCCESS)
    return;
  DWORD count = 0;
  DWORD maxName = 0;
  DWORD maxData = 0;
  if (RegQueryInfoKeyW(reg.key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, &maxData,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return;
  std::vector<SerialMapValue> values;
  std::vector<wchar_t> name(maxName + 1);
  std::vector<BYTE> data(maxData + sizeof(wchar_t));
  for (DWORD i = 0; i < count; ++i) {
    DWORD nameLen = maxName + 1;
    DWORD dataLen = maxData;
    DWORD type = 0;
    if (RegEnumValueW(reg.key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen) != ERROR_SUCCESS)
      continue;
    SerialMapValue v;
    v.name = Narrow(name.data(), static_cast<int>(nameLen));
    if (type == REG_SZ) {
      const auto* text = reinterpret_cast<const wchar_t*>(data.data());
      int chars = static_cast<int>(dataLen / sizeof(wchar_t));
      while (chars > 0 && text[chars - 1] == L'\0') --chars;
      v.data = Narrow(text, chars);
    }
    values.push_back(std::move(v));
  }
  list = FilterVcpPorts(values);
}

#else

void GetSerialPorts(std::vector<std::string>& list, const std::filesystem::path& sysfsRoot) {
  list = ListDriverTtys(sysfsRoot);
}

#endif

} // namespace zol
