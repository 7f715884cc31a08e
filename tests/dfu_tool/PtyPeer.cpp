/*
 * Runs a thread that reads the master side of a pseudo-terminal, keeps a copy of the bytes and
 * writes back what the handler returns for them. The constructor prepares the terminal and the
 * wake pipe before it starts the thread, which uses both. SlipResponder builds a handler that
 * carries its decoding state from chunk to chunk, and Response builds frames for it to send.
 */
#include "dfu_tool/PtyPeer.h"

#include "dfu_tool/SlipCodec.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace zoldfu::test {

PtyPeer::PtyPeer(Handler handler) : handler_(std::move(handler)) {
  char name[256] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Raw mode keeps the line discipline from echoing the peer's answers back to it or translating
  // bytes such as 0x0D and 0x0A, which binary frames may contain.
  termios tio{};
  ::tcgetattr(slave_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave_, TCSANOW, &tio);
  path_ = name;
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  thread_ = std::thread([this] { Serve(); });
}

PtyPeer::~PtyPeer() {
  const char stop = 'x';
  [[maybe_unused]] const auto ignored = ::write(wake_[1], &stop, 1);
  // Serve() uses the descriptors until it returns on the wake byte, so they are closed after the
  // join.
  thread_.join();
  for (const int fd : {master_, slave_, wake_[0], wake_[1]}) {
    ::close(fd);
  }
}

std::vector<std::uint8_t> PtyPeer::Received() const {
  const std::lock_guard lock(mutex_);
  return received_;
}

void PtyPeer::Serve() {
  for (;;) {
    pollfd pfds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(pfds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if ((pfds[1].revents & POLLIN) != 0) {
      return;
    }
    if ((pfds[0].revents & POLLIN) == 0) {
      continue;
    }
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      continue;
    }
    const std::span<const std::uint8_t> chunk(buffer, static_cast<std::size_t>(n));
    {
      // Recorded before the handler answers, so that whoever has seen a reply finds its request in
      // Received().
      const std::lock_guard lock(mutex_);
      received_.insert(received_.end(), chunk.begin(), chunk.end());
    }
    const auto reply = handler_(chunk);
    std::size_t done = 0;
    while (done < reply.size()) {
      const ssize_t w = ::write(master_, reply.data() + done, reply.size() - done);
      if (w < 0 && errno == EINTR) {
        continue;
      }
      if (w <= 0) {
        break;
      }
      done += static_cast<std::size_t>(w);
    }
  }
}

PtyPeer::Handler SlipResponder(SlipScript script) {
  auto decoder = std::make_shared<SlipDecoder>();
  // The counter and the decoder sit behind shared pointers because the lambda's call is const and
  // copies of the std::function must go on from the same state.
  auto preambleLeft = std::make_shared<std::size_t>(script.preambleBytes);
  return [decoder, preambleLeft, script = std::move(script)](std::span<const std::uint8_t> chunk) {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t byte : chunk) {
      if (*preambleLeft > 0) {
        // With preambleBytes 8, the eighth byte queues the answer, and none of the eight reaches
        // the decoder.
        if (--*preambleLeft == 0) {
          out.insert(out.end(), script.preambleAnswer.begin(), script.preambleAnswer.end());
        }
        continue;
      }
      if (auto frame = decoder->Feed(byte)) {
        if (!script.answer) {
          continue;
        }
        for (const auto& answer : script.answer(*frame)) {
          const auto encoded = SlipCodec::Encode(answer);
          out.insert(out.end(), encoded.begin(), encoded.end());
        }
      }
    }
    return out;
  };
}

std::vector<std::uint8_t> Response(std::uint8_t opcode, std::uint8_t result, std::vector<std::uint8_t> payload) {
  // The head goes in front of the payload: growing the three bytes by a range instead makes GCC 12
  // warn of bounds that the copy never leaves.
  const std::uint8_t head[] = {0x60, opcode, result};
  payload.insert(payload.begin(), std::begin(head), std::end(head));
  return payload;
}

} // namespace zoldfu::test
