#pragma once
// What a process holds at one moment, counted from /proc: open descriptors, threads, and child
// processes (other than those the caller names). Used to show that an update run gives back
// everything it took.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zol::test {

std::size_t OpenDescriptorCount();
std::size_t ThreadCount();
// The thread count once it is down to `expected`, or the count after `limit` has passed. A thread
// that was joined can still be listed for a moment while the kernel finishes its exit, so a count
// taken right after a join may be one too high.
std::size_t ThreadCountSettled(std::size_t expected, std::chrono::milliseconds limit);
// Live (not yet reaped as well as running) children of this process, except those listed.
std::vector<pid_t> ChildProcesses(const std::vector<pid_t>& except);
// Names of entries in folder that begin with one of the prefixes.
std::vector<std::string> EntriesWithPrefix(const std::filesystem::path& folder,
                                           const std::vector<std::string>& prefixes);

} // namespace zol::test
