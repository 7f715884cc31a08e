// Windows side of the port claim: a named mutex per port, held for the run.
//
// The name lives in the "Global\" namespace because a COM port is one device for the whole
// machine: an updater in another logon session (a second user, a remote desktop) must see the
// claim as well. Creating a mutex there needs no privilege. When the mutex exists already, some
// updater holds the port, in this process or another; when it exists but belongs to another user,
// opening it is refused with "access denied", which means the same. The mutex disappears with the
// last handle, so a crashed updater leaves nothing stale behind. The DFU tool does not inherit the
// handle and does not look for it, so it can still open the port while we hold the claim.
#include <windows.h>

#include <cwctype>
#include <string>

#include "comm/PortClaim.h"
#include "comm/PortDevices.h"
#include "platform/Utf8.h"

namespace zol {

namespace {

// "Global\ZolKeUpdatePort.COM3": the port name without a "\\.\" prefix, upper case (Windows port
// names ignore case), with the backslashes a mutex name must not hold turned into '_'.
std::wstring MutexName(const std::string& portName) {
  const std::string name(BarePortName(portName));
  std::wstring wide = L"Global\\ZolKeUpdatePort.";
  std::wstring converted = platform::WideFromUtf8(name); // the worker's port names come from UTF-8 text
  for (wchar_t& c : converted) {
    c = c == L'\\' ? L'_' : static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  }
  return wide + converted;
}

class MutexHolding final : public PortClaim::Holding {
public:
  explicit MutexHolding(HANDLE h) : handle_(h) {}
  ~MutexHolding() override { ::CloseHandle(handle_); }
  MutexHolding(const MutexHolding&) = delete;
  MutexHolding& operator=(const MutexHolding&) = delete;

private:
  HANDLE handle_;
};

} // namespace

Result<PortClaim> ClaimPort(const std::string& portName) {
  if (portName.empty()) return PortClaim();
  std::wstring mutexName;
  try {
    mutexName = MutexName(portName);
  } catch (const platform::TextConversionError&) {
    return PortClaim(); // no port has such a name: nothing to claim, and opening it fails
  }
  // Not inheritable: the DFU tool must not keep the claim alive after we gave it up.
  const HANDLE h = ::CreateMutexW(nullptr, FALSE, mutexName.c_str());
  const DWORD error = ::GetLastError();
  if (h == nullptr)
    return Fail(error == ERROR_ACCESS_DENIED ? "in use by another updater" : "the port cannot be claimed");
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(h);
    return Fail("in use by another updater");
  }
  return PortClaim(std::make_unique<MutexHolding>(h));
}

} // namespace zol
