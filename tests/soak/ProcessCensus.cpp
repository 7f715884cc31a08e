/*
 * Takes its counts by listing directories under /proc and reads the parent of each process from
 * its stat file. The listings are not atomic: processes and threads may come and go during a walk,
 * so vanished entries are skipped and the thread count can be polled until it settles. Callers
 * compare a count from before a run with one from after it.
 */
#include "soak/ProcessCensus.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace zol::test {
namespace fs = std::filesystem;

namespace {
// An error ends the walk without throwing and gives the count so far, which is 0 for a folder that
// cannot be opened.
std::size_t CountEntries(const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}
} // namespace

// The iterator holds one descriptor of its own while it counts.
std::size_t OpenDescriptorCount() { return CountEntries("/proc/self/fd") - 1; }

std::size_t ThreadCount() { return CountEntries("/proc/self/task"); }

std::size_t ThreadCountSettled(std::size_t expected, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::size_t count = ThreadCount();
    // Counting comes before the deadline check, so even a zero limit gives a real count.
    if (count <= expected || std::chrono::steady_clock::now() >= deadline) return count;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<pid_t> ChildProcesses(const std::vector<pid_t>& except) {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only all-digit names in /proc are processes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream stat(it->path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue; // gone meanwhile
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so read after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    // For "42 (a) b) S 7" the text after the last parenthesis is " S 7", giving parent 7. The
    // state is read only to get past it, so zombies are kept.
    rest >> state >> ppid;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (ppid == self && std::find(except.begin(), except.end(), pid) == except.end()) children.push_back(pid);
  }
  return children;
}

std::vector<std::string> EntriesWithPrefix(const fs::path& folder, const std::vector<std::string>& prefixes) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A match must start at position 0. A name that fits two prefixes is listed twice.
    for (const auto& p : prefixes)
      if (name.rfind(p, 0) == 0) found.push_back(name);
  }
  return found;
}

} // namespace zol::test
