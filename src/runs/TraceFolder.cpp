#include "runs/TraceFolder.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/Path.h"
#include "runs/IsoTime.h"

namespace zol::runs {

namespace {

std::string PortPart(std::string_view port) {
  const std::size_t slash = port.find_last_of("/\\");
  if (slash != std::string_view::npos) port.remove_prefix(slash + 1);
  std::string part;
  for (const char c : port) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    part += plain ? c : '_';
  }
  return part.empty() ? "port" : part;
}

// "2026-12-16T06:03:21.136+00:00" -> "20261216-060321-136".
std::string Stamp(std::chrono::system_clock::time_point when) {
  const std::string iso = IsoLocalTime(when);
  std::string stamp;
  for (std::size_t i = 0; i < iso.size() && i < 23; ++i) {
    const char c = iso[i];
    if (c >= '0' && c <= '9') stamp += c;
    else if (c == 'T' || c == '.') stamp += '-';
  }
  return stamp;
}

} // namespace

std::filesystem::path NewTracePath(const std::filesystem::path& folder, std::string_view port,
                                   std::chrono::system_clock::time_point when) {
  const std::string base = Stamp(when) + "-" + PortPart(port);
  std::error_code ec;
  for (int n = 1;; ++n) {
    // Appended piece by piece: operator+ of temporaries here makes GCC 12 warn of overlapping copies.
    std::string name = base;
    if (n > 1) name.append("-").append(std::to_string(n));
    name.append(cTraceExtension);
    const std::filesystem::path path = folder / platform::PathFromUtf8(name);
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
  }
}

std::vector<std::filesystem::path> BoundTraceFolder(const std::filesystem::path& folder, std::uintmax_t maxBytes) {
  struct Trace {
    std::filesystem::path path;
    std::filesystem::file_time_type time;
    std::uintmax_t size;
  };
  std::vector<Trace> traces;
  std::uintmax_t total = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc) || it->path().extension() != cTraceExtension) continue;
    Trace t{it->path(), it->last_write_time(fileEc), it->file_size(fileEc)};
    if (fileEc) continue;
    total += t.size;
    traces.push_back(std::move(t));
  }
  std::sort(traces.begin(), traces.end(), [](const Trace& a, const Trace& b) {
    return a.time != b.time ? a.time < b.time : a.path.filename() < b.path.filename();
  });
  std::vector<std::filesystem::path> removed;
  for (std::size_t i = 0; total > maxBytes && i + 1 < traces.size(); ++i) {
    std::error_code removeEc;
    if (!std::filesystem::remove(traces[i].path, removeEc)) continue;
    total -= traces[i].size;
    removed.push_back(traces[i].path);
  }
  return removed;
}

std::string NewTraceFile(const std::string& folder, std::string_view port) {
  std::error_code error;
  const std::filesystem::path path = NewTracePath(platform::PathFromUtf8(folder), port);
  return platform::Utf8FromPath(path.is_absolute() ? path : std::filesystem::absolute(path, error));
}

std::string SettleTrace(const std::string& folder, const std::string& trace, bool succeeded, bool keep) {
  if (trace.empty()) return {};
  std::error_code error;
  const std::filesystem::path path = platform::PathFromUtf8(trace);
  std::string kept = trace;
  if (succeeded && !keep && std::filesystem::remove(path, error)) kept.clear();
  if (!std::filesystem::exists(path, error)) kept.clear(); // the run never began its trace
  BoundTraceFolder(platform::PathFromUtf8(folder));
  return kept;
}

} // namespace zol::runs
