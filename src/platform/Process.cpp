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

std::string CannotStartText(const std::filesystem::path& program, const Failure& failure) {
  return "cannot start \"" + ShownName(program) + "\": " + failure.reason;
}

} // namespace zol::platform
