// POSIX side of the trace file: opened with O_APPEND (created with mode 0600 when missing), each
// append one write(), so the lines land after those of the updater that shares the file.
#include "dfu_tool/LineTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace zoldfu {

namespace {

class PosixTraceFile final : public TraceFile {
public:
  PosixTraceFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixTraceFile() override { ::close(fd_); }
  PosixTraceFile(const PosixTraceFile&) = delete;
  PosixTraceFile& operator=(const PosixTraceFile&) = delete;

  void Append(std::string_view lines) override {
    while (!lines.empty()) {
      const ssize_t n = ::write(fd_, lines.data(), lines.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        const int error = n < 0 ? errno : ENOSPC; // nothing written and no reason given: no room
        throw std::runtime_error("Writing the trace file " + path_ + " failed: " + std::strerror(error));
      }
      lines.remove_prefix(static_cast<std::size_t>(n));
    }
  }

private:
  int fd_;
  std::string path_;
};

} // namespace

OpenedTraceFile OpenTraceFile(const std::string& path) {
  bool created = true;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  if (fd < 0) {
    throw std::runtime_error("Trace file " + path + " could not be opened: " + std::strerror(errno));
  }
  return {std::make_unique<PosixTraceFile>(fd, path), created};
}

} // namespace zoldfu
