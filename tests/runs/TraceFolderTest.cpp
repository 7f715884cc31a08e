// The folder of traces: a name of its own for every run, and only this user's oldest traces removed
// beyond the size, also in a folder that other users share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/UniqueFd.h"
#endif

#include "runs/TraceFolder.h"
#include "support/TestFolder.h"

namespace zol::runs {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void MakeFile(const fs::path& path, std::size_t size, fs::file_time_type time) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  fs::last_write_time(path, time);
}

// A trace's name as the folder gives them, for the given start time.
std::string TraceName(const std::string& stamp, const std::string& rest = "p1-r1-ttyUSB0") {
  return stamp + "-" + rest + cTraceExtension;
}

TEST(TraceFolder, EveryNameIsNewWithoutLookingAtTheFolder) {
  test::TestFolder folder("zol-trace-folder");
  const auto when = std::chrono::system_clock::now();
  // Ports whose paths end in the same name, all started in the same millisecond; none of the files
  // is created, as the parent names every run before its child creates the file.
  const std::vector<std::string> ports = {"x1/logger1",   "x2/logger1",          "x3/logger1",
                                          "x4/logger1",   "/dev/bench/left/tty", "/dev/bench/right/tty",
                                          "/dev/ttyUSB0", "/dev/ttyUSB0"};
  std::set<std::string> names;
  const std::string process = "-p" + std::to_string(::getpid()) + "-r";
  for (const auto& port : ports) {
    const fs::path path = NewTracePath(folder.Path(), port, when);
    EXPECT_EQ(path.parent_path(), folder.Path());
    const std::string name = path.filename().string();
    EXPECT_TRUE(names.insert(name).second) << "given twice: " << name;
    EXPECT_TRUE(IsTraceName(name)) << name;
    // "20261216-060321-136-p4711-r3-ttyUSB0.trace": the start time, this process, its count.
    EXPECT_EQ(name.find(process), std::string("20261216-060321-136").size()) << name;
    const std::string part = port.substr(port.find_last_of('/') + 1);
    EXPECT_TRUE(name.ends_with("-" + part + cTraceExtension)) << name;
  }
  // A file of that name that exists already is the run's to refuse: the name is not changed for it.
  const fs::path taken = NewTracePath(folder.Path(), "/dev/ttyUSB1", when);
  std::ofstream(taken) << "taken";
  EXPECT_NE(NewTracePath(folder.Path(), "/dev/ttyUSB1", when), taken);
  // Whatever a port's name holds, the file lands in the folder with a safe name.
  EXPECT_TRUE(NewTracePath(folder.Path(), "\\\\.\\COM12", when).filename().string().ends_with("-COM12.trace"));
  EXPECT_TRUE(NewTracePath(folder.Path(), "a b*?\x1b", when).filename().string().ends_with("-a_b___.trace"));
  EXPECT_TRUE(NewTracePath(folder.Path(), "../", when).filename().string().ends_with("-port.trace"));
}

TEST(TraceFolder, ATraceIsKnownByItsName) {
  for (const char* name : {"20261216-060321-136-p4711-r3-ttyUSB0.trace", "20261216-060321-136-ttyUSB0.trace",
                           "20261216-060321-136-ttyUSB0-2.trace"})
    EXPECT_TRUE(IsTraceName(name)) << name;
  for (const char* name :
       {"a.trace", "20261216-060321-136-.trace", "20261216-060321-136-ttyUSB0.txt", "2026121-060321-136-ttyUSB0.trace",
        "20261216_060321-136-ttyUSB0.trace", "20261216-06032a-136-ttyUSB0.trace", "history.jsonl"})
    EXPECT_FALSE(IsTraceName(name)) << name;
}

TEST(TraceFolder, TheOldestTracesGoBeyondTheSizeTheNewestAndOtherFilesStay) {
  test::TestFolder folder("zol-trace-folder");
  const auto now = fs::file_time_type::clock::now();
  const fs::path& d = folder.Path();
  const fs::path oldest = d / TraceName("20261216-050000-000");
  const fs::path a = d / TraceName("20261216-053000-000", "a");
  const fs::path b = d / TraceName("20261216-053000-000", "b"); // the same time as a: by name
  const fs::path newest = d / TraceName("20261216-060000-000");
  MakeFile(oldest, 400, now - 1h);
  MakeFile(a, 300, now - 30min);
  MakeFile(b, 300, now - 30min);
  MakeFile(newest, 200, now);
  MakeFile(d / "history.jsonl", 5000, now - 2h);              // not a trace
  MakeFile(d / "notes.trace", 5000, now - 2h);                // not a trace's name
  fs::create_directory(d / TraceName("20000101-000000-000")); // a folder, not a trace

  ASSERT_EQ(BoundTraceFolder(d, 1200).Reason(), ""); // exactly at the limit: nothing goes
  EXPECT_TRUE(fs::exists(oldest));
  ASSERT_EQ(BoundTraceFolder(d, 600).Reason(), "");
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  // A newest trace larger than the limit alone stays.
  ASSERT_EQ(BoundTraceFolder(d, 100).Reason(), "");
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(newest));
  EXPECT_TRUE(fs::exists(d / "history.jsonl"));
  EXPECT_TRUE(fs::exists(d / "notes.trace"));
  EXPECT_TRUE(fs::is_directory(d / TraceName("20000101-000000-000")));
  EXPECT_EQ(BoundTraceFolder(d / "missing", 0).Reason(), "");
}

TEST(TraceFolder, ASuccessfulRunsTraceGoesUnlessKept) {
  test::TestFolder folder("zol-trace-folder");
  const std::string trace = NewTraceFile(folder.Path().string(), "/dev/ttyUSB0");
  EXPECT_TRUE(fs::path(trace).is_absolute()) << trace;
  EXPECT_EQ(SettleTrace(trace, true, false), ""); // never written
  EXPECT_EQ(SettleTrace("", false, false), "");
  for (const bool succeeded : {false, true}) {
    std::ofstream(trace) << "# trace";
    EXPECT_EQ(SettleTrace(trace, succeeded, true), trace);
    EXPECT_EQ(SettleTrace(trace, false, false), trace);
  }
  EXPECT_EQ(SettleTrace(trace, true, false), "");
  EXPECT_FALSE(fs::exists(trace));
}

#ifndef _WIN32

TEST(TraceFolder, LinksAreNeitherCountedNorRemoved) {
  test::TestFolder folder("zol-trace-folder");
  const auto now = fs::file_time_type::clock::now();
  const fs::path& d = folder.Path();
  fs::create_directory(d / "traces");
  const fs::path big = d / "big.bin";
  MakeFile(big, 5000, now - 3h);
  const fs::path traces = d / "traces";
  fs::create_symlink(big, traces / TraceName("20000101-000000-000")); // the oldest by name and size
  const fs::path older = traces / TraceName("20261216-050000-000");
  const fs::path newer = traces / TraceName("20261216-060000-000");
  MakeFile(older, 300, now - 1h);
  MakeFile(newer, 300, now);
  ASSERT_EQ(BoundTraceFolder(traces, 600).Reason(), ""); // the link's file does not count
  EXPECT_TRUE(fs::exists(older));
  ASSERT_EQ(BoundTraceFolder(traces, 500).Reason(), "");
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::is_symlink(traces / TraceName("20000101-000000-000")));
  EXPECT_TRUE(fs::exists(big));
}

// A folder of traces that several users share (mode 1777, as /tmp): the technician is the user
// nobody, run by forking this root process; another user (root) has a huge, old file there with a
// trace's name, which the technician may not remove.
class SharedTraceFolder : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the files of a second user are made with chown";
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr) GTEST_SKIP() << "no user nobody";
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    fs::permissions(folder_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(shared_);
    fs::permissions(shared_, fs::perms::all | fs::perms::sticky_bit);
  }

  // A file of the technician's with that size and age.
  void Own(const fs::path& path, std::size_t size, fs::file_time_type time) {
    MakeFile(path, size, time);
    ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0);
  }

  // BoundTraceFolder run as the technician; its reason ("" when it succeeded).
  std::string BoundAsTheTechnician(const fs::path& dir, std::uintmax_t maxBytes) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipeFds[0]);
      if (::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(2);
      const Status bound = BoundTraceFolder(dir, maxBytes);
      const std::string reason = bound ? "" : "failed: " + bound.Reason();
      const bool written = ::write(pipeFds[1], reason.data(), reason.size()) == static_cast<ssize_t>(reason.size());
      ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    const platform::UniqueFd from(pipeFds[0]);
    std::string reason;
    char buffer[512];
    for (ssize_t n; (n = ::read(from.Get(), buffer, sizeof buffer)) > 0;) reason.append(buffer, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the technician's process failed";
    return reason;
  }

  test::TestFolder folder_{"zol-trace-folder"};
  const fs::path shared_ = folder_.Path() / "shared";
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST_F(SharedTraceFolder, AnotherUsersFileNeitherCountsNorStopsTheBound) {
  const auto now = fs::file_time_type::clock::now();
  // Another user's sparse 101 MiB file dated 2000.
  const fs::path foreign = shared_ / TraceName("20000101-000000-000");
  {
    const platform::UniqueFd fd(::open(foreign.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::ftruncate(fd.Get(), 101 * 1024 * 1024), 0);
  }
  fs::last_write_time(foreign, now - 24h * 365 * 26);
  std::vector<fs::path> kept;
  for (int i = 0; i < 3; ++i) {
    kept.push_back(shared_ / TraceName("20261216-06000" + std::to_string(i) + "-000"));
    Own(kept.back(), 300, now - 1h + std::chrono::minutes(i));
  }

  EXPECT_EQ(BoundAsTheTechnician(shared_, cTraceFolderLimitBytes), "");
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(foreign));
  // Beyond the limit only the technician's own oldest go; the other user's file stays.
  EXPECT_EQ(BoundAsTheTechnician(shared_, 600), "");
  EXPECT_FALSE(fs::exists(kept[0]));
  EXPECT_TRUE(fs::exists(kept[1]));
  EXPECT_TRUE(fs::exists(foreign));
}

TEST_F(SharedTraceFolder, TheBoundStopsAtATraceItCannotRemoveAndSaysWhich) {
  // The technician's traces in a folder the technician may read but not change.
  const auto now = fs::file_time_type::clock::now();
  const fs::path locked = folder_.Path() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const fs::path oldest = locked / TraceName("20261216-050000-000");
  const fs::path older = locked / TraceName("20261216-053000-000");
  const fs::path newest = locked / TraceName("20261216-060000-000");
  Own(oldest, 300, now - 1h);
  Own(older, 300, now - 30min);
  Own(newest, 300, now);
  const std::string reason = BoundAsTheTechnician(locked, 100);
  EXPECT_TRUE(reason.starts_with("failed: cannot remove the trace " + oldest.string() + " ")) << reason;
  EXPECT_NE(reason.find("Permission denied"), std::string::npos) << reason;
  for (const auto& path : {oldest, older, newest}) EXPECT_TRUE(fs::exists(path)) << path;
}

#endif

} // namespace
} // namespace zol::runs
