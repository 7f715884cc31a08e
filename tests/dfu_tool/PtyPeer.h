#pragma once
// Test helper: the far end of a pseudo-terminal, answering what the tool writes with a script.
// The handler sees every chunk of bytes as it arrives and returns the bytes to send back.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zoldfu::test {

class PtyPeer {
public:
  using Handler = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t> chunk)>;

  explicit PtyPeer(Handler handler);
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& Path() const { return path_; }
  std::vector<std::uint8_t> Received() const;

private:
  void Serve();

  int master_ = -1;
  int slave_ = -1; // held open so that the line stays up between the tool's openings
  int wake_[2] = {-1, -1};
  std::string path_;
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> received_;
  std::thread thread_;
};

// A handler that decodes SLIP requests and answers each with the frames `answer` returns (encoded
// here); the raw bytes before the first SLIP request can be taken by `preamble` (8 bytes of a
// logger command frame, say), which returns its raw answer once it has all it wants.
struct SlipScript {
  std::function<std::vector<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>& request)> answer;
  std::size_t preambleBytes = 0;
  std::vector<std::uint8_t> preambleAnswer;
};
PtyPeer::Handler SlipResponder(SlipScript script);

// A response frame: 0x60, opcode, result, payload.
std::vector<std::uint8_t> Response(std::uint8_t opcode, std::uint8_t result, std::vector<std::uint8_t> payload = {});

} // namespace zoldfu::test
