#ifdef _WIN32
#include <cctype>
#include <condition_variable>
#include <mutex>

#include "comm/PortWatch.h"
#include "comm/SerialPortList.h"

namespace zol {

std::string PortToken(const std::string&) { return {}; }

namespace {

// "*" any run of characters, "?" one character, letter case ignored (port names such as COM5).
bool WildcardMatch(const char* pattern, const char* name) {
  for (; *pattern != '\0'; ++pattern, ++name) {
    if (*pattern == '*') {
      for (const char* rest = name;; ++rest) {
        if (WildcardMatch(pattern + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*name == '\0') return false;
    if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) !=
                               std::tolower(static_cast<unsigned char>(*name)))
      return false;
  }
  return *name == '\0';
}

} // namespace

std::vector<std::string> ListPatternPorts(const std::string& pattern) {
  std::vector<std::string> all;
  GetSerialPorts(all);
  std::vector<std::string> ports;
  for (auto& port : all)
    if (WildcardMatch(pattern.c_str(), port.c_str())) ports.push_back(std::move(port));
  return ports;
}

namespace {

// No udev here: the interval or Stop().
class TTimedWaiter final : public TPortWatch::TWaiter {
public:
  TWake Wait(std::chrono::milliseconds interval) override {
    std::unique_lock lock(mutex_);
    if (stopped_.wait_for(lock, interval, [this] { return stop_; })) return TWake::Stopped;
    return TWake::Interval;
  }
  void Stop() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
};

} // namespace

std::unique_ptr<TPortWatch::TWaiter> TPortWatch::MakeWaiter(int) { return std::make_unique<TTimedWaiter>(); }

} // namespace zol
#endif
