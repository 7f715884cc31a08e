// Windows side of the trace file: append-only access, so every write lands at the end, shared for
// reading and writing with the updater that holds the same file open.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "dfu_tool/LineTrace.h"
#include "dfu_tool/WideText.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace zoldfu {

namespace {

// Owns the handle and closes it on destruction; copying is deleted because a second owner would
// close it again. The path is kept for the error message.
class Win32TraceFile final : public TraceFile {
public:
  Win32TraceFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~Win32TraceFile() override { ::CloseHandle(h_); }
  Win32TraceFile(const Win32TraceFile&) = delete;
  Win32TraceFile& operator=(const Win32TraceFile&) = delete;

  void Append(std::string_view lines) override {
    while (!lines.empty()) {
      // WriteFile takes a 32-bit count while size() can be 64 bits wide, so longer text goes out
      // in pieces of at most 2147483647 bytes and the cast cannot truncate.
      const DWORD chunk = lines.size() > std::numeric_limits<DWORD>::max() / 2 ? std::numeric_limits<DWORD>::max() / 2
                                                                               : static_cast<DWORD>(lines.size());
      DWORD written = 0;
      // A call that succeeds but writes nothing also counts as failure, since the loop would
      // otherwise never advance.
      if (!::WriteFile(h_, lines.data(), chunk, &written, nullptr) || written == 0) {
        const DWORD error = ::GetLastError();
        throw std::runtime_error("Writing the trace file " + path_ + " failed: " + SystemErrorText(error));
      }
      // A write may take fewer bytes than asked; the remainder goes out in the next round.
      lines.remove_prefix(written);
    }
  }

private:
  HANDLE h_;
  std::string path_;
};

} // namespace

OpenedTraceFile OpenTraceFile(const std::string& path) {
  const std::wstring wide = PathFromUtf8(path).wstring();
  bool created = true;
  // CREATE_NEW fails on an existing file, so success proves that this call made it, which is what
  // the returned flag reports. An existing file is then opened with OPEN_EXISTING, which keeps its
  // contents.
  HANDLE h = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE &&
      (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS)) {
    created = false;
    h = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) {
    // Saved first, because building the message may make system calls that change the last error.
    const DWORD error = ::GetLastError();
    throw std::runtime_error("Trace file " + path + " could not be opened: " + SystemErrorText(error));
  }
  return {std::make_unique<Win32TraceFile>(h, path), created};
}

} // namespace zoldfu
