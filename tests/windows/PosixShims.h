#pragma once
// POSIX calls used by tests that are shared with the POSIX build, for their Windows build: setenv
// and unsetenv through the C runtime's _putenv_s, and mkfifo, which Windows does not have (it
// fails; the tests that need a FIFO are left out of the Windows run). Included ahead of such a
// test's sources by the Windows build only.
#ifdef _WIN32
#include <cerrno>
#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline int mkfifo(const char*, int) {
  errno = ENOSYS;
  return -1;
}
#endif
