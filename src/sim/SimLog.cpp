/*
 * Writes each message as one line, stamped with the local time to the millisecond, into the opened
 * file or, when none was given, to standard error.
 */
#include "sim/SimLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace zolsim {

SimLog::SimLog(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {
  if (!file_) throw std::runtime_error("cannot open log file " + path + ": " + std::strerror(errno));
}

void SimLog::Info(const std::string& text) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // Only the part below one second is kept, printed with three digits: 1700000000042 ms gives
  // .042.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
  std::FILE* out = file_ ? file_.get() : stderr;
  std::fprintf(out, "%s.%03lld zol-sim: %s\n", stamp, static_cast<long long>(ms), text.c_str());
  std::fflush(out);
}

} // namespace zolsim
