#include "sim/ReplayFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zolsim {

namespace {

constexpr std::size_t cChunk = 256 * 1024;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

void CheckIsTraceFile(const struct stat& st) {
  if (!S_ISREG(st.st_mode))
    throw ReplayError(std::string("not a regular file (") + KindOf(st.st_mode) + "): only a trace file is read");
  if (static_cast<std::uint64_t>(st.st_size) > cMaxTraceBytes)
    throw ReplayError("the file has " + std::to_string(st.st_size) + " bytes, more than the " + cMaxTraceText + " (" +
                      std::to_string(cMaxTraceBytes) + " bytes) that is read of a trace");
}

} // namespace

std::optional<ReplayScript> LoadReplayScript(const std::string& path, const std::function<bool()>& stopRequested) {
  // The kind is looked at before the open (opening a device can do something of its own), and again
  // on the open file, which cannot be swapped any more; O_NONBLOCK keeps a FIFO put in between from
  // blocking the open.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw ReplayError(std::string("cannot open the trace: ") + std::strerror(errno));
  CheckIsTraceFile(st);
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) throw ReplayError(std::string("cannot open the trace: ") + std::strerror(errno));
  if (::fstat(file.fd, &st) != 0) throw ReplayError(std::string("cannot read the trace: ") + std::strerror(errno));
  CheckIsTraceFile(st);

  ReplayScriptParser parser(static_cast<std::uint64_t>(st.st_size));
  std::vector<char> chunk(cChunk);
  for (;;) {
    if (stopRequested()) return std::nullopt;
    const ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ReplayError(std::string("cannot read the trace: ") + std::strerror(errno));
    if (n == 0) break;
    // The parser also bounds what it takes, for a file that grows while it is read.
    if (!parser.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) break;
  }
  return parser.Finish();
}

} // namespace zolsim
