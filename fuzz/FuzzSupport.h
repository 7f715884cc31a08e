#pragma once
// Shared pieces of the fuzz targets: a serial port that plays back the fuzz bytes, a clock that only
// moves when asked, a notification target that counts the final notifications, an in-memory file
// with a path, and a small reader that splits the input into parameters and the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "comm/Clock.h"
#include "comm/NotificationTarget.h"
#include "comm/SerialPort.h"
#include "support/SharedOptionsReset.h"

namespace zol::fuzz {

// Aborts with a message: the fuzzer records the input as a crash, the replay test fails.
[[noreturn]] void Fail(const char* what);
inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// Virtual milliseconds: SleepMs advances the tick count and returns at once.
class StepClock : public IClock {
public:
  std::uint32_t TickMs() override { return now_; }
  void SleepMs(std::uint32_t ms) override { now_ += ms; }
  void Advance(std::uint32_t ms) { now_ += ms; }

private:
  std::uint32_t now_ = 1000;
};

struct FuzzPortOptions {
  std::size_t maxChunk = 0;   // most bytes one read returns; 0 = no limit
  bool failWhenEmpty = false; // once the input is used up, reads fail instead of timing out empty
  std::size_t writeLimit = 0; // 0 = every write is complete; else a write gets at most this many bytes out
};

// A port whose reads return the fuzz bytes in order. A read that finds nothing left behaves like the
// real one that timed out: it returns 0 bytes (or fails) and lets 200 + n virtual ms pass.
class FuzzPort : public ISerialPort {
public:
  FuzzPort(std::span<const std::uint8_t> input, StepClock& clock, FuzzPortOptions options,
           std::vector<std::uint8_t>* written = nullptr)
      : input_(input), clock_(clock), options_(options), written_(written) {}

  std::optional<std::size_t> WriteTimed(std::span<const std::uint8_t> data) override;
  std::optional<std::size_t> ReadTimed(std::span<std::uint8_t> buf) override;
  bool ClearErrors() override { return true; }
  bool Purge() override { return true; }

private:
  std::span<const std::uint8_t> input_;
  StepClock& clock_;
  FuzzPortOptions options_;
  std::vector<std::uint8_t>* written_;
};

// Records every notification and counts the final ones (done, error, repeat).
class CountingTarget : public INotificationTarget {
public:
  struct Entry {
    std::int32_t code;
    std::int32_t value;
  };
  void post(std::int32_t code, std::int32_t value) noexcept override;
  std::size_t Finals() const { return finals_; }
  const std::vector<Entry>& All() const { return all_; }

private:
  std::vector<Entry> all_;
  std::size_t finals_ = 0;
};

// An anonymous in-memory file holding the given bytes, reachable by a path while it lives.
class MemFile {
public:
  explicit MemFile(std::span<const std::uint8_t> bytes);
  ~MemFile();
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  const std::string& Path() const { return path_; }

private:
  int fd_ = -1;
  std::string path_;
};

// Takes parameter bytes from the front of the input; the rest stays as payload.
class InputReader {
public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() {
    if (pos_ >= size_) return 0;
    return data_[pos_++];
  }
  std::span<const std::uint8_t> Rest() const { return {data_ + pos_, size_ - pos_}; }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The tests' reset of the process-wide options and text queues to their start-up values.
using test::ResetSharedOptions;

} // namespace zol::fuzz
