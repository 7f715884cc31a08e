// Windows side of the trace file: CREATE_NEW (never an existing file), append-only access so every
// write lands at the end, shared for writing so that the DFU tool can append its part while the
// updater keeps the file open. The file inherits the folder's permissions, as the history does.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <limits>

#include "comm/TraceFile.h"
#include "platform/SystemError.h"
#include "platform/UniqueHandle.h"
#include "platform/Utf8.h"

namespace zol {

namespace {

class Win32TraceFile final : public ITraceSink {
public:
  explicit Win32TraceFile(platform::UniqueHandle h) : h_(std::move(h)) {}

  bool Append(std::string_view lines) override {
    while (!lines.empty()) {
      const DWORD chunk = lines.size() > std::numeric_limits<DWORD>::max() / 2 ? std::numeric_limits<DWORD>::max() / 2
                                                                               : static_cast<DWORD>(lines.size());
      DWORD written = 0;
      if (!::WriteFile(h_.Get(), lines.data(), chunk, &written, nullptr) || written == 0) return false;
      lines.remove_prefix(written);
    }
    return true;
  }

private:
  platform::UniqueHandle h_;
};

} // namespace

Result<std::unique_ptr<ITraceSink>> CreateTraceFile(const std::string& path) {
  const std::wstring wide = platform::WideFromUtf8(path);
  platform::UniqueHandle h(::CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
      return Fail("the trace file " + path + " exists already (a trace is never overwritten)", error);
    return Fail("cannot create the trace file " + path + ": " + platform::SystemErrorText(error), error);
  }
  return std::unique_ptr<ITraceSink>(std::make_unique<Win32TraceFile>(std::move(h)));
}

} // namespace zol
