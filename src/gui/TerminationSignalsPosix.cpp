#include "gui/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace zol::gui {

namespace {

constexpr std::array<int, 3> cSignals = {SIGTERM, SIGHUP, SIGINT};

// The write end of the pipe, for the handler; -1 when no instance lives.
std::atomic<int> gWriteFd{-1};

extern "C" void OnTerminationSignal(int signal) {
  const int saved = errno;
  const int fd = gWriteFd.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a request; the byte may be dropped.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

} // namespace

struct TerminationSignals::Impl {
  int fds[2] = {-1, -1};
  std::array<struct sigaction, cSignals.size()> previous{};
  struct sigaction previousPipe {};
  std::unique_ptr<QSocketNotifier> notifier;

  ~Impl() {
    for (const int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {
  if (gWriteFd.load() >= 0) throw std::logic_error("only one TerminationSignals at a time");
  if (::pipe2(impl_->fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  gWriteFd = impl_->fds[1];

  impl_->notifier = std::make_unique<QSocketNotifier>(impl_->fds[0], QSocketNotifier::Read);
  connect(impl_->notifier.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    int last = 0;
    while (::read(impl_->fds[0], &byte, 1) == 1) last = byte;
    if (last != 0) emit Received(last);
  });

  struct sigaction action {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < cSignals.size(); ++i) {
    ::sigaction(cSignals[i], nullptr, &impl_->previous[i]);
    // A signal ignored by whoever started the program (nohup, a background job) stays ignored.
    if (impl_->previous[i].sa_handler == SIG_IGN) continue;
    ::sigaction(cSignals[i], &action, nullptr);
  }

  // A closed reader of a pipe the program writes to must not end the program.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &impl_->previousPipe);
}

TerminationSignals::~TerminationSignals() {
  for (std::size_t i = 0; i < cSignals.size(); ++i) ::sigaction(cSignals[i], &impl_->previous[i], nullptr);
  ::sigaction(SIGPIPE, &impl_->previousPipe, nullptr);
  gWriteFd = -1;
  impl_->notifier.reset();
}

} // namespace zol::gui
