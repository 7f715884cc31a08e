#pragma once
// Starting a program for a test so that it never outlives the test: the child gets SIGTERM from the
// system when the test process ends in any way (also when it is killed or aborts), and a child
// whose parent is already gone before it runs ends at once.
#include <sys/types.h>

#include <vector>

namespace zol::test {

struct TiedStreams {
  int out = -1; // the child's standard output (-1: inherited)
  int err = -1; // its standard error (-1: inherited)
};

// Runs program with argv and envp (both null-terminated) and standard input on /dev/null. Returns
// the child's pid, or -1 with errno set when it could not be started (also when exec failed).
pid_t SpawnTied(const char* program, const std::vector<char*>& argv, char* const* envp, TiedStreams streams);

} // namespace zol::test
