#include "sim/PtyLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zolsim {
namespace {

using namespace std::chrono_literals;
using Clock = EventLoop::Clock;

// The host sets its baud right after opening; look closely for a while after an open, then
// check now and then in case it changes the setting without reopening.
constexpr auto cFastCheckPeriod = 2ms;
constexpr auto cFastCheckWindow = 500ms;
constexpr auto cSlowCheckPeriod = 50ms;
constexpr std::uint32_t cFallbackBaud = 9600;

std::uint32_t BaudFromSpeed(speed_t speed) {
  struct Entry {
    speed_t code;
    std::uint32_t baud;
  };
  static constexpr std::array<Entry, 23> cTable{{
      {B50, 50},         {B75, 75},           {B110, 110},         {B134, 134},       {B150, 150},
      {B200, 200},       {B300, 300},         {B600, 600},         {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},     {B4800, 4800},       {B9600, 9600},       {B19200, 19200},   {B38400, 38400},
      {B57600, 57600},   {B115200, 115200},   {B230400, 230400},   {B460800, 460800}, {B500000, 500000},
      {B921600, 921600}, {B1000000, 1000000}, {B2000000, 2000000},
  }};
  for (const Entry& e : cTable) {
    if (e.code == speed) return e.baud;
  }
  return 0;
}

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

Clock::duration ByteTime(std::uint32_t baud) {
  if (baud == 0) baud = cFallbackBaud;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / baud));
}

} // namespace

PtyLine::PtyLine(EventLoop& loop, bool pace, Listener listener)
    : loop_(loop), pace_(pace), listener_(std::move(listener)) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  if (::grantpt(master_) != 0) Fail("grantpt");
  if (::unlockpt(master_) != 0) Fail("unlockpt");
  std::array<char, 128> name{};
  if (::ptsname_r(master_, name.data(), name.size()) != 0) Fail("ptsname_r");
  slavePath_ = name.data();

  ownSlave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ownSlave_ < 0) Fail("open slave");
  // Raw line until the host configures it: no echo of what the device sends, no line editing.
  termios tio{};
  if (::tcgetattr(ownSlave_, &tio) != 0) Fail("tcgetattr");
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  if (::tcsetattr(ownSlave_, TCSANOW, &tio) != 0) Fail("tcsetattr");
  lastBaud_ = CurrentBaud();

  // Watch after our own open so that only the host's opens and closes are counted.
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) Fail("inotify_init1");
  if (::inotify_add_watch(inotify_, slavePath_.c_str(), IN_OPEN | IN_CLOSE) < 0) Fail("inotify_add_watch");

  loop_.WatchFd(inotify_, POLLIN, [this](short) { OnInotify(); });
  loop_.WatchFd(master_, POLLIN, [this](short revents) {
    if ((revents & POLLOUT) != 0) OnMasterWritable();
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) OnMasterReadable();
  });
}

PtyLine::~PtyLine() {
  for (EventLoop::TimerId t : {baudTimer_, inTimer_, outTimer_}) {
    if (t != 0) loop_.CancelTimer(t);
  }
  if (master_ >= 0) loop_.UnwatchFd(master_);
  if (inotify_ >= 0) {
    loop_.UnwatchFd(inotify_);
    ::close(inotify_);
  }
  if (ownSlave_ >= 0) ::close(ownSlave_);
  if (master_ >= 0) ::close(master_);
}

std::uint32_t PtyLine::CurrentBaud() const {
  termios tio{};
  if (::tcgetattr(ownSlave_, &tio) != 0) return cFallbackBaud;
  std::uint32_t baud = BaudFromSpeed(::cfgetospeed(&tio));
  if (baud == 0) baud = BaudFromSpeed(::cfgetispeed(&tio));
  return baud == 0 ? cFallbackBaud : baud;
}

void PtyLine::CheckBaud() {
  const std::uint32_t baud = CurrentBaud();
  if (baud != lastBaud_) {
    lastBaud_ = baud;
    if (listener_.onBaudChanged) listener_.onBaudChanged(baud);
  }
}

void PtyLine::ScheduleBaudCheck() {
  if (baudTimer_ != 0) {
    loop_.CancelTimer(baudTimer_);
    baudTimer_ = 0;
  }
  if (hostOpen_ <= 0) return;
  const auto now = Clock::now();
  const auto period = now < fastCheckUntil_ ? Clock::duration(cFastCheckPeriod) : Clock::duration(cSlowCheckPeriod);
  baudTimer_ = loop_.AddTimer(now + period, [this] {
    baudTimer_ = 0;
    CheckBaud();
    ScheduleBaudCheck();
  });
}

void PtyLine::OnInotify() {
  alignas(inotify_event) std::array<char, 4096> buf{};
  for (;;) {
    const ssize_t n = ::read(inotify_, buf.data(), buf.size());
    if (n <= 0) return; // EAGAIN: all read
    for (ssize_t off = 0; off < n;) {
      inotify_event ev{};
      std::memcpy(&ev, buf.data() + off, sizeof ev);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
      if ((ev.mask & IN_OPEN) != 0) {
        ++hostOpen_;
        ++openSerial_;
        fastCheckUntil_ = Clock::now() + cFastCheckWindow;
        if (listener_.onHostOpened) listener_.onHostOpened();
        CheckBaud();
        ScheduleBaudCheck();
      }
      if ((ev.mask & IN_CLOSE) != 0) {
        hostOpen_ = std::max(0, hostOpen_ - 1);
        if (hostOpen_ == 0) {
          // What the host did not read is gone with its port.
          ::tcflush(ownSlave_, TCIFLUSH);
          // A pseudo-terminal keeps the exclusive-use flag after the last close of the slave (the
          // master holds it open); a real port forgets it. Forget it, for hosts that do not.
          ::ioctl(ownSlave_, TIOCNXCL);
          toMaster_.clear();
          UpdateMasterEvents();
          ScheduleBaudCheck();
        }
        if (listener_.onHostClosed) listener_.onHostClosed();
      }
    }
  }
}

void PtyLine::OnMasterReadable() {
  std::array<std::uint8_t, 4096> buf{};
  for (;;) {
    // The kernel queues the open event before the host's open() returns, so an open (or close)
    // that came before these bytes is already waiting. Take it first, whatever order poll()
    // reported the two descriptors in: a request written right after opening must meet a line
    // that knows the host is there (else its answer is dropped as sent to a closed port, and the
    // reset for the new session would cut the request in half).
    OnInotify();
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n <= 0) return; // EAGAIN (or EIO, which our own slave descriptor prevents)
    // The host wrote these after configuring its port: the setting now is the one they were sent at.
    CheckBaud();
    const std::uint32_t baud = lastBaud_;
    const std::span<const std::uint8_t> bytes(buf.data(), static_cast<std::size_t>(n));
    if (!pace_) {
      if (listener_.onBytes) listener_.onBytes(bytes, baud);
      continue;
    }
    const auto now = Clock::now();
    auto t = std::max(now, inLineFree_);
    const auto step = ByteTime(baud);
    for (std::uint8_t b : bytes) {
      t += step;
      in_.push_back(InByte{b, baud, t});
    }
    inLineFree_ = t;
    ScheduleInbound();
  }
}

void PtyLine::ScheduleInbound() {
  if (inTimer_ != 0 || in_.empty()) return;
  inTimer_ = loop_.AddTimer(in_.front().due, [this] {
    inTimer_ = 0;
    DeliverInbound();
  });
}

void PtyLine::DeliverInbound() {
  const auto now = Clock::now();
  std::vector<std::uint8_t> run;
  while (!in_.empty() && in_.front().due <= now) {
    const std::uint32_t baud = in_.front().baud;
    run.clear();
    while (!in_.empty() && in_.front().due <= now && in_.front().baud == baud) {
      run.push_back(in_.front().value);
      in_.pop_front();
    }
    if (listener_.onBytes) listener_.onBytes(run, baud);
  }
  ScheduleInbound();
}

void PtyLine::Send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (!pace_) {
    if (hostOpen_ > 0) toMaster_.insert(toMaster_.end(), bytes.begin(), bytes.end());
    FlushToMaster();
    return;
  }
  if (out_.empty()) outLineFree_ = std::max(outLineFree_, Clock::now());
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  ScheduleOutbound();
}

void PtyLine::ScheduleOutbound() {
  if (outTimer_ != 0 || out_.empty()) return;
  outTimer_ = loop_.AddTimer(outLineFree_ + ByteTime(CurrentBaud()), [this] {
    outTimer_ = 0;
    ReleaseOutbound();
  });
}

void PtyLine::ReleaseOutbound() {
  const auto now = Clock::now();
  const auto step = ByteTime(CurrentBaud());
  std::size_t released = 0;
  while (released < out_.size() && outLineFree_ + step <= now) {
    outLineFree_ += step;
    ++released;
  }
  if (hostOpen_ > 0)
    toMaster_.insert(toMaster_.end(), out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(released));
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(released));
  FlushToMaster();
  ScheduleOutbound();
}

void PtyLine::FlushToMaster() {
  while (!toMaster_.empty()) {
    const ssize_t n = ::write(master_, toMaster_.data(), toMaster_.size());
    if (n <= 0) break; // the host's input queue is full: wait for POLLOUT
    toMaster_.erase(toMaster_.begin(), toMaster_.begin() + n);
  }
  UpdateMasterEvents();
}

void PtyLine::OnMasterWritable() { FlushToMaster(); }

void PtyLine::UpdateMasterEvents() {
  loop_.SetFdEvents(master_, toMaster_.empty() ? POLLIN : static_cast<short>(POLLIN | POLLOUT));
}

void PtyLine::DropPending() {
  in_.clear();
  out_.clear();
  toMaster_.clear();
  for (EventLoop::TimerId* t : {&inTimer_, &outTimer_}) {
    if (*t != 0) loop_.CancelTimer(*t);
    *t = 0;
  }
  UpdateMasterEvents();
}

} // namespace zolsim
