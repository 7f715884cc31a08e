// The paths zol-sim makes (--link, --control): what an earlier run left there is replaced, anything
// else of the user's is refused (exit status 2) and left as it was, also at exit.
#include "e2e/ChildProcess.h"
#include "support/FileContent.h"
#include "support/SimProcess.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zolsim::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zol::test::ChildProcess;
using zol::test::ReadFile;
using zol::test::SimProcess;
using zol::test::WriteFile;

// What is at a path, to see that it was left as it was: its kind, a link's target, a file's content.
std::string Describe(const fs::path& path) {
  const fs::file_status st = fs::symlink_status(path);
  if (fs::is_symlink(st)) return "link to " + fs::read_symlink(path).string();
  if (fs::is_regular_file(st)) return "file: " + ReadFile(path);
  if (fs::is_directory(st)) return "folder of " + std::to_string(std::distance(fs::directory_iterator(path), {}));
  if (fs::is_fifo(st)) return "FIFO";
  return fs::exists(st) ? "something" : "nothing";
}

class SimOwnPaths : public ::testing::Test {
protected:
  fs::path Path(const std::string& name) const { return folder_.Path() / name; }
  zol::test::TestFolder folder_{"zol-sim-paths"};
};

TEST_F(SimOwnPaths, SomethingElseAtTheLinkOrControlPathIsRefusedAndLeftAsItWas) {
  const fs::path notes = Path("notes.txt");
  WriteFile(notes, "the user's notes");
  struct Case {
    const char* what;
    std::vector<std::string> args; // the path given is "target"
    std::function<void(const fs::path&)> make;
    const char* message;
  };
  const auto file = [](const fs::path& p) { WriteFile(p, "a user's file"); };
  const auto folder = [](const fs::path& p) {
    fs::create_directory(p);
    WriteFile(p / "inside", "x");
  };
  const auto linkToNotes = [&](const fs::path& p) { fs::create_symlink(notes, p); };
  const auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
  const auto linkToPts = [](const fs::path& p) { fs::create_symlink("/dev/pts/0", p); };
  const std::vector<Case> cases = {
      {"a file at --link", {"--link"}, file, "a file is there"},
      {"a folder at --link", {"--link"}, folder, "a folder is there"},
      {"a link to a file at --link", {"--link"}, linkToNotes, "a link to "},
      {"a FIFO at --link", {"--link"}, fifo, "a FIFO is there"},
      {"a file at --control", {"--control"}, file, "a file is there"},
      {"a folder at --control", {"--control"}, folder, "a folder is there"},
      {"a link to a file at --control", {"--control"}, linkToNotes, "a link to "},
      {"a link to a terminal at --control", {"--control"}, linkToPts, "a link to /dev/pts/0 is there"},
      {"a file at the replay's --link", {"--replay", "", "--link"}, file, "a file is there"},
  };
  const fs::path trace = Path("run.trace");
  WriteFile(trace, "# zol-ke-update line trace 1 (umockdev script format)\nr 0 A\n# end\n");
  for (const Case& c : cases) {
    const fs::path target = Path("target");
    c.make(target);
    const std::string before = Describe(target);
    std::vector<std::string> argv{SimProcess::DefaultPath()};
    for (const std::string& a : c.args) argv.push_back(a.empty() ? trace.string() : a);
    // A simulator that took the path anyway ends by itself.
    argv.insert(argv.end(), {target.string(), "--exit-after-ms", "3000"});
    ChildProcess sim(std::move(argv));
    EXPECT_EQ(sim.Wait(20s), 2) << c.what << ": " << sim.Dump();
    EXPECT_NE(sim.Stderr().find(c.args.back() + " " + target.string() + ": " + c.message), std::string::npos)
        << c.what << ": " << sim.Stderr();
    EXPECT_NE(sim.Stderr().find("it is left as it is"), std::string::npos) << c.what << ": " << sim.Stderr();
    EXPECT_TRUE(sim.Lines().empty()) << c.what << ": no port offered: " << sim.Dump();
    EXPECT_EQ(Describe(target), before) << c.what;
    EXPECT_EQ(ReadFile(notes), "the user's notes") << c.what;
    fs::remove_all(target);
  }
}

TEST_F(SimOwnPaths, WhatAnEarlierRunLeftIsReplacedAndWhatTookTheirPlaceIsLeftAtExit) {
  const fs::path link = Path("logger");
  const fs::path control = Path("control");
  fs::create_symlink("/dev/pts/4242", link); // the link of a run that was killed
  ASSERT_EQ(::mkfifo(control.c_str(), 0600), 0);
  {
    SimProcess sim({"--no-pace", "--link", link.string(), "--control", control.string()});
    EXPECT_EQ(fs::read_symlink(link), sim.Port());
    EXPECT_TRUE(fs::is_fifo(control));
    // The user puts files of their own in their place while it runs: they stay at the end.
    fs::remove(link);
    fs::remove(control);
    WriteFile(link, "mine");
    WriteFile(control, "mine too");
    EXPECT_EQ(sim.Stop(), 0);
  }
  EXPECT_EQ(Describe(link), "file: mine");
  EXPECT_EQ(Describe(control), "file: mine too");
}

} // namespace
} // namespace zolsim::test
