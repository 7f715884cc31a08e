#include "app/WineDesktop.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "app/LoggedProcess.h"

namespace zol::test {

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
  text << in.rdbuf();
  return text.str();
}

WineDesktop::WineDesktop(std::string prefix, std::filesystem::path logDir)
    : prefix_(std::move(prefix)), logDir_(std::move(logDir)), x_(xvfb_.Display()) {
  Run({"--stop"}, logDir_ / "stop.log");
  try {
    if (Run({"--start"}, logDir_ / "start.log", std::chrono::minutes(5)) != 0)
      throw std::runtime_error("the Wine prefix cannot be prepared:\n" + ReadFile(logDir_ / "start.log"));
    // Wine's dialog fonts fall back to a serif face where Windows has a sans-serif one.
    for (const char* face : {"MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "Segoe UI"}) {
      const auto log = logDir_ / "fonts.log";
      if (Run({"reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", face, "/d", "DejaVu Sans", "/f"},
              log) != 0)
        throw std::runtime_error("cannot set the font replacements:\n" + ReadFile(log));
    }
  } catch (...) {
    Run({"--stop"}, logDir_ / "stop.log");
    throw;
  }
}

WineDesktop::~WineDesktop() {
  try {
    Run({"--stop"}, logDir_ / "stop.log");
  } catch (const std::exception&) {
    // The server of a prefix ends by itself a while after its last program.
  }
}

std::vector<std::string> WineDesktop::Env() const { return {"DISPLAY=" + xvfb_.Display(), "WINEPREFIX=" + prefix_}; }

std::vector<std::string> WineDesktop::Command(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {ZOL_WINE_SCRIPT};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

int WineDesktop::Run(const std::vector<std::string>& args, const std::filesystem::path& log,
                     std::chrono::milliseconds timeout) const {
  LoggedProcess wine(Command(args), Env(), log);
  const auto status = wine.Wait(timeout);
  // No status means the time-out passed; a non-zero status is returned for the caller to judge.
  if (!status) throw std::runtime_error("Wine hangs:\n" + wine.Dump());
  return *status;
}

} // namespace zol::test
