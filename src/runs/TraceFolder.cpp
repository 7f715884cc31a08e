/*
 * Names trace files, recognises such names again, and trims or settles what runs leave behind.
 * NewTracePath joins stamp, process id, counter and port part, and NewTraceFile wraps it for UTF-8
 * callers. BoundTraceFolder lists the folder first, passes names through IsTraceName and files
 * through OwnRegularFile, then deletes from the oldest on. The layout that NewTracePath writes and
 * the positions that IsTraceName tests must change together, or new traces would no longer be
 * counted or removed. The only shared state is the atomic name counter.
 */
#include "runs/TraceFolder.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Path.h"
#include "runs/IsoTime.h"
#include "runs/TraceFolderFiles.h"

namespace zol::runs {

namespace {

namespace fs = std::filesystem;

// "/dev/ttyUSB0" gives "ttyUSB0", and a port ending in a separator gives "port". Bytes are
// replaced one by one, so a two-byte UTF-8 character becomes "__".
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
  // The first 23 characters end with the milliseconds; going further would add the digits of the
  // UTC offset to the stamp.
  for (std::size_t i = 0; i < iso.size() && i < 23; ++i) {
    const char c = iso[i];
    if (c >= '0' && c <= '9') stamp += c;
    else if (c == 'T' || c == '.') stamp += '-';
  }
  return stamp;
}

// The names this process has given so far.
std::atomic<std::uint64_t> g_namesGiven{0};

bool Digits(std::string_view text, std::size_t from, std::size_t count) {
  // Checked first, because the iterators below must not pass the end of the text.
  if (text.size() < from + count) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                     text.begin() + static_cast<std::ptrdiff_t>(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string PathText(const fs::path& path) {
  try {
    return platform::Utf8FromPath(path);
  } catch (const std::exception&) {
    return path.filename().string();
  }
}

struct Trace {
  fs::path path;
  OwnFile file;
};

} // namespace

fs::path NewTracePath(const fs::path& folder, std::string_view port, std::chrono::system_clock::time_point when) {
  // One atomic step both raises and reads the counter, so threads naming traces at the same moment
  // get different numbers.
  const std::uint64_t count = ++g_namesGiven;
  // Appended piece by piece: operator+ of temporaries here makes GCC 12 warn of overlapping copies.
  std::string name = Stamp(when);
  name.append("-p").append(std::to_string(ThisProcessId()));
  name.append("-r").append(std::to_string(count));
  name.append("-").append(PortPart(port)).append(cTraceExtension);
  return folder / platform::PathFromUtf8(name);
}

bool IsTraceName(std::string_view name) {
  // "YYYYMMDD-HHMMSS-mmm-" and at least one character before the extension.
  constexpr std::size_t cStampLength = 20;
  const std::string_view extension = cTraceExtension;
  // The length test comes first and keeps the indexing below within the name. With ".trace" it
  // asks for at least 27 characters, so "20261216-060321-136-.trace" with its 26 is refused.
  // Digits are not checked to form a real date.
  return name.size() > cStampLength + extension.size() && name.ends_with(extension) && Digits(name, 0, 8) &&
         name[8] == '-' && Digits(name, 9, 6) && name[15] == '-' && Digits(name, 16, 3) && name[19] == '-';
}

Status BoundTraceFolder(const fs::path& folder, std::uintmax_t maxBytes) {
  std::vector<Trace> traces;
  std::uintmax_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return Success();
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string name;
    try {
      name = platform::Utf8FromPath(it->path().filename());
    } catch (const std::exception&) {
      continue; // no name of ours
    }
    if (!IsTraceName(name)) continue;
    const std::optional<OwnFile> file = OwnRegularFile(it->path());
    if (!file) continue; // another user's, a link, a folder, or gone
    total += file->size;
    traces.push_back({it->path(), *file});
  }
  // Covers a folder that could not be opened as well as a listing that broke off midway; nothing
  // has been removed by then.
  if (ec)
    return Fail("cannot read the folder of traces " + PathText(folder) + ": " + ec.message(),
                static_cast<std::uint32_t>(ec.value()));
  std::sort(traces.begin(), traces.end(), [](const Trace& a, const Trace& b) {
    return a.file.time != b.file.time ? a.file.time < b.file.time : a.path.filename() < b.path.filename();
  });
  // With maxBytes 100 and sizes 60, 50 and 40 from the oldest on, total falls from 150 to 90 after
  // one removal and the loop stops. The bound i + 1 spares the last entry even when it alone
  // exceeds the limit.
  for (std::size_t i = 0; total > maxBytes && i + 1 < traces.size(); ++i) {
    std::error_code removeEc;
    // false without an error: it is gone already, and counts no more.
    if (!fs::remove(traces[i].path, removeEc) && removeEc)
      return Fail("cannot remove the trace " + PathText(traces[i].path) +
                      " to keep the folder of traces within its size: " + removeEc.message(),
                  static_cast<std::uint32_t>(removeEc.value()));
    total -= traces[i].file.size;
  }
  return Success();
}

Status BoundTraceFolder(const std::string& folder) {
  fs::path path;
  try {
    path = platform::PathFromUtf8(folder);
  } catch (const std::exception& e) {
    return Fail("the folder of traces " + folder + " has no usable name: " + e.what());
  }
  return BoundTraceFolder(path);
}

std::string NewTraceFile(const std::string& folder, std::string_view port) {
  std::error_code error;
  const fs::path path = NewTracePath(platform::PathFromUtf8(folder), port);
  return platform::Utf8FromPath(path.is_absolute() ? path : fs::absolute(path, error));
}

std::string SettleTrace(const std::string& trace, bool succeeded, bool keep) {
  if (trace.empty()) return {};
  std::error_code error;
  const fs::path path = platform::PathFromUtf8(trace);
  if (succeeded && !keep) fs::remove(path, error);             // when that fails, the trace stays and is named
  // symlink_status looks at the path itself, so a link whose target is gone still counts as
  // present.
  if (!fs::exists(fs::symlink_status(path, error))) return {}; // removed, or the run never began it
  return trace;
}

} // namespace zol::runs
