#pragma once
// A D-Bus message bus of a test's own: dbus-daemon with the session bus's rules, listening on a
// socket in a private folder. Ended and reaped when the object goes; it also ends when the test
// process dies (parent-death signal), so it never outlives the test.
#include <sys/types.h>

#include <string>

namespace zol::test {

class PrivateBus {
public:
  // Whether dbus-daemon was found when the tests were built.
  static bool Available();

  // Starts the daemon and waits until it listens; throws std::runtime_error when it does not.
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus's D-Bus address ("unix:path=...").
  const std::string& Address() const { return address_; }

private:
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
};

} // namespace zol::test
