#pragma once
// Time-stamped log lines of the simulator, to standard error or a file.
#include <cstdio>
#include <memory>
#include <string>

namespace zolsim {

class SimLog {
public:
  SimLog() = default;                       // standard error
  explicit SimLog(const std::string& path); // appends; throws std::runtime_error
  void Info(const std::string& text);

private:
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Close> file_;
};

} // namespace zolsim
