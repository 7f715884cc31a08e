// Looking for other holders of a serial device through /proc (Linux; elsewhere nothing is found).
#include "comm/PortHolders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

namespace zol {

namespace {

// The master side of every pseudo-terminal is the multiplexer device (5, 2), /dev/ptmx or
// /dev/pts/ptmx; which terminal it belongs to is in its fdinfo as "tty-index".
constexpr unsigned cPtmxMajor = 5;
constexpr unsigned cPtmxMinor = 2;

using DirPtr = std::unique_ptr<DIR, int (*)(DIR*)>;

DirPtr OpenDir(const std::string& path) { return DirPtr(::opendir(path.c_str()), &::closedir); }

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The terminal number N of /dev/pts/N, if the device is one.
std::optional<int> PtsIndex(const std::string& devicePath) {
  constexpr std::string_view prefix = "/dev/pts/";
  if (!devicePath.starts_with(prefix)) return std::nullopt;
  return ParseNumber<int>(std::string_view(devicePath).substr(prefix.size()));
}

// The "tty-index" of a master descriptor; nullopt when the kernel does not tell.
std::optional<int> MasterIndex(const std::string& fdinfoPath) {
  std::ifstream in(fdinfoPath);
  for (std::string line; std::getline(in, line);) {
    constexpr std::string_view key = "tty-index:";
    if (!line.starts_with(key)) continue;
    std::string_view rest = std::string_view(line).substr(key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    return ParseNumber<int>(rest);
  }
  return std::nullopt;
}

struct FdScan {
  bool holdsDevice = false;
  bool holdsMaster = false; // the master of the same pseudo-terminal (or one we cannot tell apart)
};

FdScan ScanProcess(const std::string& procDir, dev_t device, std::optional<int> ptsIndex) {
  FdScan scan;
  const DirPtr fds = OpenDir(procDir + "/fd");
  if (!fds) return scan; // gone, or not ours to look at
  while (const dirent* e = ::readdir(fds.get())) {
    if (e->d_name[0] == '.') continue;
    const std::string fdPath = procDir + "/fd/" + e->d_name;
    // Sockets, pipes and anonymous files are never the device; skip them without a stat.
    char target[64] = {};
    const ssize_t n = ::readlink(fdPath.c_str(), target, sizeof target - 1);
    if (n > 0 && target[0] != '/') continue;
    struct stat st {};
    if (::stat(fdPath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    if (st.st_rdev == device) {
      scan.holdsDevice = true;
    } else if (ptsIndex && major(st.st_rdev) == cPtmxMajor && minor(st.st_rdev) == cPtmxMinor) {
      // A master whose terminal the kernel does not name counts as ours: better to miss a
      // competitor than to refuse the peer of our own line.
      const auto index = MasterIndex(procDir + "/fdinfo/" + e->d_name);
      if (!index || *index == *ptsIndex) scan.holdsMaster = true;
    }
  }
  return scan;
}

} // namespace

std::string ProcessName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm", std::ios::binary);
  std::string raw;
  if (!in || !std::getline(in, raw)) return {};
  std::string name;
  for (const char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", u);
      name += esc;
    } else {
      name += c;
    }
  }
  return name;
}

std::string HolderText(pid_t pid, const std::string& name) {
  return "in use by " + (name.empty() ? std::string() : name + ", ") + "pid " + std::to_string(pid);
}

std::vector<PortHolder> FindPortHolders(const std::string& devicePath) {
  std::vector<PortHolder> holders;
  struct stat dev {};
  if (::stat(devicePath.c_str(), &dev) != 0 || !S_ISCHR(dev.st_mode)) return holders;
  const auto ptsIndex = PtsIndex(devicePath);
  const pid_t self = ::getpid();

  const DirPtr proc = OpenDir("/proc");
  if (!proc) return holders;
  while (const dirent* e = ::readdir(proc.get())) {
    const auto pid = ParseNumber<pid_t>(e->d_name);
    if (!pid || *pid == self) continue;
    const std::string procDir = std::string("/proc/") + e->d_name;
    const FdScan scan = ScanProcess(procDir, dev.st_rdev, ptsIndex);
    if (scan.holdsDevice && !scan.holdsMaster) holders.push_back(PortHolder{*pid, ProcessName(*pid)});
  }
  std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

} // namespace zol
