#include "dfu_tool/Log.h"

#include "dfu_tool/WideText.h"

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace zoldfu {

namespace {

constexpr const char* cPattern = "%Y-%m-%d %H:%M:%S,%e %v";

// Opens the file of that UTF-8 name for appending; on Windows through its UTF-16 name, which
// holds every letter (fopen would take the ANSI code page).
std::FILE* OpenForAppending(const std::string& name) {
  std::filesystem::path path;
  try {
    path = PathFromUtf8(name);
  } catch (const TextError& e) {
    throw spdlog::spdlog_ex("Log file " + name + " cannot be opened: " + e.what());
  }
#ifdef _WIN32
  return _wfopen(path.c_str(), L"ab");
#else
  return std::fopen(path.c_str(), "ab");
#endif
}

// Appends records to a file that must be openable as named: unlike spdlog's own file sink it
// creates no missing folders, so a wrong path is reported instead of silently made.
class AppendFileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
  explicit AppendFileSink(const std::string& name) : file_(OpenForAppending(name)) {
    if (file_ == nullptr) {
      throw spdlog::spdlog_ex("Log file " + name + " cannot be opened: " + std::strerror(errno));
    }
  }
  ~AppendFileSink() override { std::fclose(file_); }
  AppendFileSink(const AppendFileSink&) = delete;
  AppendFileSink& operator=(const AppendFileSink&) = delete;

protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::fwrite(formatted.data(), 1, formatted.size(), file_);
  }
  void flush_() override { std::fflush(file_); }

private:
  std::FILE* file_;
};

std::shared_ptr<spdlog::logger>& Instance() {
  static auto logger = [] {
    auto created = std::make_shared<spdlog::logger>("zol-ble-dfu");
    created->set_level(spdlog::level::off);
    return created;
  }();
  return logger;
}

} // namespace

spdlog::level::level_enum LevelForVerbosity(int count) {
  switch (count) {
  case 0:
    return spdlog::level::err;
  case 1:
    return spdlog::level::warn;
  case 2:
    return spdlog::level::info;
  case 3:
    return spdlog::level::debug;
  default:
    return spdlog::level::trace;
  }
}

void ConfigureLogging(spdlog::level::level_enum level, const std::optional<std::string>& file) {
  auto& logger = *Instance();
  logger.sinks().clear();
  auto toStderr = std::make_shared<spdlog::sinks::stderr_sink_st>();
  toStderr->set_pattern(cPattern);
  logger.sinks().push_back(toStderr);
  if (file) {
    auto toFile = std::make_shared<AppendFileSink>(*file);
    toFile->set_pattern(cPattern);
    logger.sinks().push_back(toFile);
  }
  logger.set_level(level);
  // Records are few and a failing run must leave them complete: write each one through.
  logger.flush_on(spdlog::level::trace);
}

spdlog::logger& Log() { return *Instance(); }

} // namespace zoldfu
