/*
 * Plays the server side of one D-Bus call and keeps what the tests ask about afterwards. The
 * constructor sets up the connection and starts a thread; from then until the join in the
 * destructor, only that thread uses bus_. It feeds messages to OnMessage, which notes a readable
 * Inhibit call and, when granting, keeps the pipe's read end and sends off the write end. The
 * test's thread looks at both lists under mutex_ and learns of a release by polling the read end.
 */
#include "platform/FakeLogind.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zol::test {

namespace {

constexpr const char* cName = "org.freedesktop.login1";
constexpr const char* cPath = "/org/freedesktop/login1";
constexpr const char* cInterface = "org.freedesktop.login1.Manager";

// Whether the write end of the pipe whose read end is fd is closed everywhere, waiting up to
// timeout for it.
bool HungUp(int fd, int timeoutMs) {
  // POLLHUP is reported without being asked for; a time-out of 0 only looks.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLHUP) != 0;
}

} // namespace

FakeLogind::FakeLogind(const std::string& busAddress, Answer answer) : answer_(answer) {
  auto fail = [this](const char* what, int rc) {
    // A constructor that throws gets no destructor call, so the connection is let go here.
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
    throw std::runtime_error(std::string("fake logind: ") + what + " failed (" + std::to_string(rc) + ")");
  };
  if (const int rc = sd_bus_new(&bus_); rc < 0) fail("sd_bus_new", rc);
  if (const int rc = sd_bus_set_address(bus_, busAddress.c_str()); rc < 0) fail("sd_bus_set_address", rc);
  if (const int rc = sd_bus_set_bus_client(bus_, 1); rc < 0) fail("sd_bus_set_bus_client", rc);
  if (const int rc = sd_bus_start(bus_); rc < 0) fail("sd_bus_start", rc);
  if (const int rc = sd_bus_add_object(bus_, nullptr, cPath, &FakeLogind::OnMessage, this); rc < 0)
    fail("sd_bus_add_object", rc);
  // After the object is added, so whoever sees the name finds the object in place. With flags 0, a
  // name already owned is an error, not a place in the queue.
  if (const int rc = sd_bus_request_name(bus_, cName, 0); rc < 0) fail("sd_bus_request_name", rc);
  thread_ = std::thread([this] { Serve(); });
}

FakeLogind::~FakeLogind() {
  stop_ = true;
  thread_.join();
  sd_bus_flush_close_unref(bus_);
}

void FakeLogind::Serve() {
  while (!stop_) {
    const int rc = sd_bus_process(bus_, nullptr);
    if (rc < 0) return;
    if (rc == 0) sd_bus_wait(bus_, 50'000); // µs: the stop flag is looked at this often
  }
}

int FakeLogind::OnMessage(sd_bus_message* message, void* self, sd_bus_error*) {
  auto& fake = *static_cast<FakeLogind*>(self);
  if (!sd_bus_message_is_method_call(message, cInterface, "Inhibit")) return 0;
  const char* what = nullptr;
  const char* who = nullptr;
  const char* why = nullptr;
  const char* mode = nullptr;
  if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0)
    return sd_bus_reply_method_errorf(message, "org.freedesktop.DBus.Error.InvalidArgs", "%s", "bad arguments");
  {
    // Noted before the answer is chosen, so a refused call appears in Requests() too.
    const std::lock_guard lock(fake.mutex_);
    fake.requests_.push_back({what, who, why, mode});
  }
  if (fake.answer_ == Answer::Refuse)
    return sd_bus_reply_method_errorf(message, "org.freedesktop.DBus.Error.AccessDenied", "%s", "Permission denied");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -errno;
  const platform::UniqueFd writeEnd(fds[1]); // the message takes a copy of its own
  {
    // Counted before the answer goes out: the caller may look as soon as it has the lock.
    const std::lock_guard lock(fake.mutex_);
    fake.locks_.emplace_back(fds[0]);
  }
  const int rc = sd_bus_reply_method_return(message, "h", writeEnd.Get());
  return rc < 0 ? rc : 1;
}

std::vector<FakeLogind::Request> FakeLogind::Requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeLogind::Granted() const {
  const std::lock_guard lock(mutex_);
  return locks_.size();
}

bool FakeLogind::Held(std::size_t i) const { return !WaitReleased(i, std::chrono::milliseconds(0)); }

bool FakeLogind::WaitReleased(std::size_t i, std::chrono::milliseconds timeout) const {
  int fd = -1;
  {
    const std::lock_guard lock(mutex_);
    if (i >= locks_.size()) throw std::out_of_range("fake logind: no such lock");
    // locks_ only grows, so the descriptor stays open after the mutex is let go; polling under the
    // mutex would hold up OnMessage for the whole time-out.
    fd = locks_[i].Get();
  }
  return HungUp(fd, static_cast<int>(timeout.count()));
}

} // namespace zol::test
