/*
 * Gathers what a run's notifications reported into one record, renders that record as JSON and
 * appends finished lines to a history file that several runs may share. A run goes through
 * OnWorkerStart, then OnNotification or OnEvent, then Finish; each new start drops what the
 * attempt before it found. The recorder touches no file: HistoryJson and AppendHistoryLine are
 * separate steps that the caller joins. The file functions share a small set of descriptor
 * helpers, written once for Windows and once for POSIX, and rely on a lock, one write and a cut
 * back on failure.
 */
#include "runs/RunHistory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <variant>
#include <utility>

#include "ZolVersion.h"
#include "comm/Notifications.h"
#include "platform/UserIdentity.h"
#include "runs/RecordTexts.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/Utf8.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zol::runs {

// The minor part is padded to two digits: 0x0104 gives "1.04" and 0x0110 gives "1.16". The longest
// result, "255.255", fits the buffer.
std::string VersionText(std::uint16_t word) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%.2d", word >> 8, word & 0xFF);
  return buf;
}

RunRecorder::RunRecorder(std::string port, std::string startTime) {
  record_.port = std::move(port);
  record_.start = std::move(startTime);
  record_.operatorName = platform::LoginName();
  record_.host = platform::HostName();
  record_.updaterVersion = cZolVersion;
}

// Only the five values set by the constructor are carried over. Whatever SetTrace, SetEnd or
// Finish stored is dropped too, so those calls belong after the last start.
void RunRecorder::OnWorkerStart() {
  RunRecord fresh;
  fresh.port = record_.port;
  fresh.start = record_.start;
  fresh.operatorName = record_.operatorName;
  fresh.host = record_.host;
  fresh.updaterVersion = record_.updaterVersion;
  record_ = std::move(fresh);
  reader_.Restart();
}

// A notification that yields no typed event leaves the record as it was and returns nothing.
std::optional<WorkerEvent> RunRecorder::OnNotification(std::int32_t code, std::int32_t value,
                                                       std::int32_t firmwareIndex) {
  auto event = reader_.Read(code, value, firmwareIndex);
  if (event) OnEvent(*event);
  return event;
}

void RunRecorder::OnEvent(const WorkerEvent& event) {
  // The lambda is compiled once per event type and keeps only the matching branch. A type without
  // a branch is ignored silently, so a new value for the record needs its own branch; a repeated
  // event overwrites the earlier value.
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, LoggerClassRead>) record_.loggerClass = e.cls;
        else if constexpr (std::is_same_v<E, LoggerVersionRead>) record_.loggerVersion = e.version;
        else if constexpr (std::is_same_v<E, UnitClassRead>) record_.unitClass = e.updateClass;
        else if constexpr (std::is_same_v<E, UnitPlatformRead>) record_.platform = e.platform;
        else if constexpr (std::is_same_v<E, UnitPrintRead>) record_.print = e.print;
        else if constexpr (std::is_same_v<E, FirmwareVersionRead>) record_.firmwareVersionBefore = e.version;
        else if constexpr (std::is_same_v<E, EntryChosen>) record_.entry = e;
        else if constexpr (std::is_same_v<E, VersionReadBack>) record_.versionReadBack = e.version;
      },
      event);
}

void RunRecorder::Finish(std::int32_t resultCode, const std::string& text, int exitStatus, std::string endTime,
                         std::string advice) {
  // Stored even when the default empty text is passed, so a second call does not keep the first
  // call's advice.
  record_.advice = std::move(advice);
  record_.resultCode = resultCode;
  record_.resultText = text;
  record_.exitStatus = exitStatus;
  record_.end = std::move(endTime);
}

namespace {
template <typename T>
nlohmann::json OrNull(const std::optional<T>& v) {
  // Tests whether a value is held, not what it is: a result code of 0 is written as 0, and only an
  // empty optional becomes null.
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}
nlohmann::json VersionOrNull(const std::optional<std::uint16_t>& v) {
  return v ? nlohmann::json(VersionText(*v)) : nlohmann::json(nullptr);
}
// For plain strings empty means "not reached", whereas result_text goes through OrNull and can
// appear as "".
nlohmann::json TextOrNull(const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); }
} // namespace

nlohmann::json HistoryJson(const RunRecord& r) {
  nlohmann::json entry = nullptr;
  // A list of pairs that each begin with a string is what nlohmann::json turns into an object
  // rather than an array. Without a chosen entry the field stays null.
  if (r.entry) entry = {{"index", r.entry->index}, {"name", r.entry->name}, {"version", r.entry->version}};
  // The port's path, the texts that name it and those of other programs keep every byte.
  return RecordTexts({
      {"schema", cHistorySchema},
      {"port", r.port},
      {"start", TextOrNull(r.start)},
      {"end", TextOrNull(r.end)},
      {"logger_class", OrNull(r.loggerClass)},
      {"logger_version", VersionOrNull(r.loggerVersion)},
      {"unit_class", OrNull(r.unitClass)},
      {"platform", OrNull(r.platform)},
      {"print", OrNull(r.print)},
      {"firmware_version_before", VersionOrNull(r.firmwareVersionBefore)},
      {"entry", entry},
      {"version_read_back", VersionOrNull(r.versionReadBack)},
      {"result_code", OrNull(r.resultCode)},
      {"result_text", OrNull(r.resultText)},
      {"exit_status", OrNull(r.exitStatus)},
      {"advice", TextOrNull(r.advice)},
      {"operator", TextOrNull(r.operatorName)},
      {"host", TextOrNull(r.host)},
      {"updater_version", TextOrNull(r.updaterVersion)},
      {"trace", TextOrNull(r.trace)},
      {"trace_error", TextOrNull(r.traceError)},
      {"stage", r.stage ? nlohmann::json(StageName(*r.stage)) : nlohmann::json(nullptr)},
      {"unplugged", r.unplugged},
      {"tool_errors", r.toolErrors},
  });
}

namespace {

// The error number comes in as an argument because building the message may itself change errno.
std::string ErrnoText(const std::string& what, const std::string& path, int err) {
  return what + " \"" + path + "\": " + std::strerror(err);
}

#ifdef _WIN32
int OpenForAppend(const std::string& path) {
  std::wstring wide;
  try {
    wide = platform::WideFromUtf8(path);
  } catch (const platform::TextConversionError&) {
    errno = EILSEQ; // never a different file than the one named
    return -1;
  }
  int fd = -1;
  // Binary mode keeps the newline a single byte, and the descriptor is not inherited by child
  // processes. Sharing is left open so that other runs can open the file too and then wait at the
  // lock.
  _wsopen_s(&fd, wide.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
            _S_IREAD | _S_IWRITE);
  return fd;
}
// An exclusive lock on the whole file, held until the descriptor is closed.
bool LockWhole(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // A zeroed OVERLAPPED starts the range at offset 0, and the two maximal lengths stretch it past
  // the end of the file, so bytes still to be appended are covered. The call waits for a lock held
  // by another run.
  OVERLAPPED at{};
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at) != 0;
}
long long SizeOf(int fd) { return _lseeki64(fd, 0, SEEK_END); }
long long WriteAll(int fd, const std::string& data) {
  return _write(fd, data.data(), static_cast<unsigned>(data.size()));
}
bool TruncateTo(int fd, long long size) { return _chsize_s(fd, size) == 0; }
void CloseFd(int fd) { _close(fd); }
#else
int OpenForAppend(const std::string& path) {
  int fd = -1;
  do {
    // The mode counts only when the file is created; an existing file keeps its own.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
// An exclusive lock on the whole file, held until the descriptor is closed.
bool LockWhole(int fd) {
  int rc = -1;
  do {
    // Waits until other holders let go, and starts again when a signal interrupts the wait.
    rc = ::flock(fd, LOCK_EX);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}
long long SizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}
long long WriteAll(int fd, const std::string& data) {
  ssize_t n = -1;
  do {
    // One write and no loop for a remainder: a short count goes back to the caller, which treats
    // it as a failure. Only a call interrupted before it wrote anything is repeated.
    n = ::write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  return n;
}
bool TruncateTo(int fd, long long size) {
  int rc = -1;
  do {
    rc = ::ftruncate(fd, static_cast<off_t>(size));
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}
void CloseFd(int fd) { ::close(fd); }
#endif

// Closes the descriptor (and so releases its lock) on every path.
struct FdCloser {
  int fd;
  ~FdCloser() { CloseFd(fd); }
};

} // namespace

// Opens and closes without writing, so existing lines stay and a bad path shows up before any run
// has a record to store.
Status PrepareHistoryFile(const std::string& path) {
  const int fd = OpenForAppend(path);
  if (fd < 0) return Fail(ErrnoText("cannot open the history file", path, errno));
  CloseFd(fd);
  return Success();
}

Status AppendHistoryLine(const std::string& path, const std::string& line) {
  const std::string data = line + '\n'; // the whole record first: one write puts it in place
  const int fd = OpenForAppend(path);
  if (fd < 0) return Fail(ErrnoText("cannot open the history file", path, errno));
  const FdCloser closer{fd};
  // Appends from other runs wait here, so the size taken below is where this record starts.
  if (!LockWhole(fd)) return Fail(ErrnoText("cannot lock the history file", path, errno));
  const long long before = SizeOf(fd);
  if (before < 0) return Fail(ErrnoText("cannot read the size of the history file", path, errno));
  const long long n = WriteAll(fd, data);
  // Saved at once, since the steps below can change errno. It has meaning only for n < 0; a short
  // write is reported by its byte counts.
  const int err = errno;
  if (n == static_cast<long long>(data.size())) return Success();

  // A part of a record (a full disk) would glue the next record to it: take it back out.
  std::string text = n < 0 ? ErrnoText("cannot write the history file", path, err)
                           : "the history file \"" + path + "\" took only " + std::to_string(n) + " of " +
                                 std::to_string(data.size()) + " bytes of the record";
  // With 1000 bytes before and 50 of 200 written, the file goes from 1050 back to 1000. The lock
  // is still held here, so no other run's record can lie behind the cut.
  const bool cut = TruncateTo(fd, before);
  if (n > 0)
    text += cut ? "; the part written was removed again"
                : "; cutting the part written failed too (" + std::string(std::strerror(errno)) + ")";
  return Fail(std::move(text));
}

} // namespace zol::runs
