/*
 * Simulates a serial line, records notifications and puts input bytes behind a file path. Reads
 * use up the input from front to back and charge their waiting to the shared StepClock, so a
 * caller's timeouts expire without real delay. A failed check aborts the process.
 */
#include "FuzzSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "comm/Notifications.h"

namespace zol::fuzz {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

std::optional<std::size_t> FuzzPort::WriteTimed(std::span<const std::uint8_t> data) {
  std::size_t n = data.size();
  // Only the accepted part is recorded and reported: with writeLimit 3, an 8-byte write logs 3
  // bytes and returns 3.
  if (options_.writeLimit != 0) n = std::min(n, options_.writeLimit);
  if (written_ != nullptr)
    written_->insert(written_->end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

std::optional<std::size_t> FuzzPort::ReadTimed(std::span<std::uint8_t> buf) {
  if (input_.empty()) {
    clock_.Advance(static_cast<std::uint32_t>(200 + buf.size()));
    if (options_.failWhenEmpty) return std::nullopt;
    return 0;
  }
  std::size_t n = std::min(buf.size(), input_.size());
  // With maxChunk 4, a 10-byte read returns 4 bytes and costs 210 virtual ms.
  if (options_.maxChunk != 0) n = std::min(n, options_.maxChunk);
  std::copy_n(input_.begin(), n, buf.begin());
  input_ = input_.subspan(n);
  // A short read is one that waited for more until its time ran out.
  if (n < buf.size()) clock_.Advance(static_cast<std::uint32_t>(200 + buf.size()));
  return n;
}

void CountingTarget::post(std::int32_t code, std::int32_t value) noexcept {
  if (code == cNT_DONE || code == cNT_ERROR || code == cNT_REPEAT) ++finals_;
  all_.push_back({code, value});
}

MemFile::MemFile(std::span<const std::uint8_t> bytes) {
  fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("memfd_create failed");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (n <= 0) {
      ::close(fd_);
      throw std::runtime_error("writing the in-memory file failed");
    }
    done += static_cast<std::size_t>(n);
  }
  // Opening this path starts at offset 0, so no rewind is needed after writing.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemFile::~MemFile() {
  if (fd_ >= 0) ::close(fd_);
}

} // namespace zol::fuzz
