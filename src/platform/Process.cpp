#include "platform/Process.h"

#include "platform/Utf8.h"

namespace zol::platform {
namespace {

// The program's name for a message: shown, never opened, so a name no UTF-8 can hold is shown
// with a replacement letter instead of failing.
std::string ShownName(const std::filesystem::path& program) {
#ifdef _WIN32
  const std::wstring& w = program.native();
  return Utf8FromUtf16Replacing(std::u16string(w.begin(), w.end()));
#else
  return program.native();
#endif
}

} // namespace

ProcessStartError::ProcessStartError(const std::filesystem::path& program, std::uint32_t code, std::string reason)
    : std::runtime_error("cannot start \"" + ShownName(program) + "\": " + reason), code_(code),
      reason_(std::move(reason)) {}

} // namespace zol::platform
