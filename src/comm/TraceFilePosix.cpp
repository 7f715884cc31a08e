// POSIX side of the trace file: created exclusively with mode 0600, every append one write() on a
// descriptor opened with O_APPEND, so lines of another appender (the DFU tool) never mix into one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "comm/TraceFile.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

namespace zol {

namespace {

class PosixTraceFile final : public ITraceSink {
public:
  explicit PosixTraceFile(platform::UniqueFd fd) : fd_(std::move(fd)) {}

  bool Append(std::string_view lines) override {
    while (!lines.empty()) {
      const ssize_t n = ::write(fd_.Get(), lines.data(), lines.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      lines.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

private:
  platform::UniqueFd fd_;
};

} // namespace

Result<std::unique_ptr<ITraceSink>> CreateTraceFile(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
  if (!fd) {
    const int error = errno;
    if (error == EEXIST)
      return Fail("the trace file " + path + " exists already (a trace is never overwritten)", EEXIST);
    return Fail("cannot create the trace file " + path + ": " + platform::SystemErrorText(error),
                static_cast<std::uint32_t>(error));
  }
  // The mode asked for may have been narrowed by the umask, never widened; make it exactly 0600.
  ::fchmod(fd.Get(), S_IRUSR | S_IWUSR);
  return std::unique_ptr<ITraceSink>(std::make_unique<PosixTraceFile>(std::move(fd)));
}

} // namespace zol
