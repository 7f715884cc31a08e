#include "firmware/ble/RunDir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace zol {
namespace fs = std::filesystem;

namespace {

fs::path TempBase() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  if (ec || p.empty()) p = "/tmp";
  return p;
}

#ifndef _WIN32
bool AllowsExec(const fs::path& dir) {
  struct statvfs st{};
  if (::statvfs(dir.c_str(), &st) != 0) return true; // cannot tell: try it
  return (st.f_flag & ST_NOEXEC) == 0;
}

fs::path CacheBase() {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') return fs::path(x);
  if (const char* h = std::getenv("HOME"); h && *h == '/') return fs::path(h) / ".cache";
  return TempBase();
}
#endif

} // namespace

fs::path TRunDir::ChooseBase() {
#ifndef _WIN32
  fs::path base = TempBase();
  if (!AllowsExec(base)) {
    fs::path cache = CacheBase();
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (!ec) return cache;
  }
  return base;
#else
  return TempBase();
#endif
}

TRunDir::TRunDir() {
  const fs::path base = ChooseBase();
#ifndef _WIN32
  std::string templ = (base / "zolke_XXXXXX").string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    throw std::runtime_error("Cannot create a temporary folder in " + base.string() + ": " + std::strerror(errno));
  }
  dir_ = fs::path(buf.data()); // mkdtemp creates it with mode 0700
#else
  // A unique name from the process id and a counter; CreateDirectoryW fails if it exists.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("zolke_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter));
    if (CreateDirectoryW(candidate.wstring().c_str(), nullptr)) {
      dir_ = candidate;
      return;
    }
  }
  throw std::runtime_error("Cannot create a temporary folder in " + base.string());
#endif
}

TRunDir::~TRunDir() {
  std::error_code ec;
  fs::remove_all(dir_, ec); // nothing to report on the way out
}

std::string TRunDir::Path() const {
  return (dir_ / "").string();
}

void WriteWholeFile(const fs::path& path, const void* data, std::size_t size, bool executable) {
#ifndef _WIN32
  std::error_code ec;
  fs::remove(path, ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        executable ? 0700 : 0600);
  if (fd < 0) throw std::runtime_error("Cannot create " + path.string() + ": " + std::strerror(errno));
  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(err));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(errno));
#else
  (void)executable;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw std::runtime_error("Cannot write " + path.string());
#endif
}

} // namespace zol
