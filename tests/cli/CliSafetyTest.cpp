// What the command line does with hostile or unlucky surroundings: control characters in a port
// name, option lists after "--" for the children of a batch, a history file on a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/CliRun.h"
#include "cli/ConsoleView.h"
#include "cli/EventLoop.h"
#include "cli/EventStream.h"
#include "runs/RunHistory.h"
#include "cli/TextEscape.h"
#include "comm/Notifications.h"

namespace zol::cli {
using namespace zol::runs;
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A port name that, written raw, ends its report line and prints a forged success line after it.
const std::string cForgedPort = "ttyX\"\n12-00-00 -> Update BLE2 ZOL610WD V2.05 succesfully completed.\x1b[2K";

TEST(TextEscape, ControlCharactersBecomeVisible) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b" "2J", "csi\\u009b2J"},        // C1 control in UTF-8
      {"Jürgen \xc2\xa0\\", "Jürgen \xc2\xa0\\"}, // letters, no-break space and backslash stay
      {"bad \xff\xc2", "bad \xff\xc2"},            // invalid bytes are left to the terminal's own escaping
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeControls(in), out) << in;
}

TEST(TextEscape, ReportLinesOfACraftedPortStayOneLineAndJsonRoundTrips) {
  EventLoop loop;
  for (const bool terminal : {false, true}) {
    std::ostringstream out;
    ConsoleView::Settings settings;
    settings.port = cForgedPort;
    settings.terminal = terminal;
    settings.stamp = [](const std::string& text) { return "T -> " + text; };
    ConsoleView view(out, loop, settings);
    view.AddReport("Start at serial port \"" + cForgedPort + "\"");
    const std::string s = out.str();
    EXPECT_EQ(s.find('\x1b'), std::string::npos);
    ASSERT_EQ(std::count(s.begin(), s.end(), '\n'), 1) << s;
    EXPECT_TRUE(s.starts_with("T -> Start at serial port \"ttyX\"\\n12-00-00 -> Update")) << s;
  }

  // The event stream keeps the name exactly, as JSON escapes, on one line.
  std::ostringstream json;
  EventWriter(json).Write(NotificationEvent(cForgedPort, cNT_CLASS, 1, "c", "t"));
  const std::string s = json.str();
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 1);
  EXPECT_EQ(s.find('\x1b'), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(s)["port"], cForgedPort);

  // The batch summary names the port escaped.
  const std::string table = SummaryTable({{cForgedPort, 20, "Process cancelled!", {}}});
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
}

TEST(Batch, ChildArgsKeepPlainArgumentsAfterTheDoubleDash) {
  struct Case {
    Strings args;
    std::string port;
    Strings child;
  };
  const std::vector<Case> cases = {
      {{"cli", "--port", "a", "--yes", "--", "mf:+"}, "a", {"/self", "--yes", "--port", "a", "--json", "--", "mf:+"}},
      {{"cli", "--port", "a", "--port", "b", "--max-repeats", "2", "--", "mf:+", "cc:-"},
       "b",
       {"/self", "--max-repeats", "2", "--port", "b", "--json", "--", "mf:+", "cc:-"}},
      {{"cli", "--port", "a", "--port", "b", "--"}, "a", {"/self", "--port", "a", "--json", "--"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChildArgs(c.args, "/self", c.port), c.child) << c.args.back();

  // What the children get parses to the same plain arguments and the child's one port.
  for (const auto& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    CliOptions parent;
    CliOptions child;
    ASSERT_EQ(ParseCliOptions(c.args, parent, out, err), std::nullopt) << err.str();
    ASSERT_EQ(ParseCliOptions(ChildArgs(c.args, "/self", c.port), child, out, err), std::nullopt) << err.str();
    EXPECT_EQ(child.ports, Strings{c.port});
    EXPECT_EQ(child.positional, parent.positional);
    EXPECT_EQ(child.maxRepeats, parent.maxRepeats);
    EXPECT_EQ(child.yes, parent.yes);
    EXPECT_TRUE(child.json);
  }
}

TEST(CliOptions, YesAndMaxRepeats) {
  std::ostringstream out;
  std::ostringstream err;
  CliOptions o;
  ASSERT_EQ(ParseCliOptions({"cli", "--port", "p"}, o, out, err), std::nullopt);
  EXPECT_FALSE(o.yes);
  EXPECT_EQ(o.maxRepeats, std::nullopt); // no limit, as the window
  ASSERT_EQ(ParseCliOptions({"cli", "--port", "p", "--yes", "--max-repeats", "0", "mf:+"}, o, out, err), std::nullopt);
  EXPECT_TRUE(o.yes);
  EXPECT_EQ(o.maxRepeats, 0);
  for (const char* bad : {"-1", "x", "1.5"}) {
    CliOptions unused;
    EXPECT_EQ(ParseCliOptions({"cli", "--port", "p", "--max-repeats", bad}, unused, out, err), cExitUsage) << bad;
  }
  std::ostringstream help;
  ParseCliOptions({"cli", "--help"}, o, help, err);
  EXPECT_NE(help.str().find("--yes"), std::string::npos);
  EXPECT_NE(help.str().find("--max-repeats"), std::string::npos);
  EXPECT_NE(help.str().find("SIGHUP"), std::string::npos);
}

// ---- the history file on a full file system ----

// A tmpfs of a few pages of its own. Mounting needs root (CI runs as root); elsewhere the test is
// skipped and says why.
class FullDiskHistoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zol-history-full-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      const std::string why = std::strerror(errno);
      fs::remove(dir_);
      GTEST_SKIP() << "cannot mount a small tmpfs for the full-disk case (" << why << "); needs root";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Takes every free page of the file system.
  void FillUp() {
    std::ofstream fill(dir_ / "fill", std::ios::binary);
    const std::string page(4096, 'f');
    while (fill.write(page.data(), static_cast<std::streamsize>(page.size())).flush()) {
    }
  }
  static std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // One JSON line of exactly size bytes, the newline included.
  static std::string LineOfSize(std::size_t size) {
    const std::string empty = nlohmann::json{{"pad", ""}}.dump();
    return nlohmann::json{{"pad", std::string(size - 1 - empty.size(), 'p')}}.dump() + '\n';
  }

  fs::path dir_;
  bool mounted_ = false;
};

TEST_F(FullDiskHistoryTest, FailedAppendLeavesTheFileAsItWasAndTheNextRecordWhole) {
  struct Case {
    const char* name;
    std::size_t before; // size of the file before the append; the rest of its last page is free
  };
  // 96 bytes left in the last page: the record is written in part. A full page: nothing fits.
  for (const Case c : {Case{"short write", 4000}, Case{"no room at all", 4096}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / (std::string("h-") + std::to_string(c.before) + ".jsonl");
    const std::string old = LineOfSize(c.before);
    std::ofstream(file, std::ios::binary) << old;
    FillUp();

    const std::string record = nlohmann::json{{"record", std::string(600, 'r')}}.dump();
    const auto error = AppendHistoryLine(file.string(), record);
    ASSERT_NE(error, std::nullopt);
    EXPECT_NE(error->find(file.string()), std::string::npos) << *error;
    EXPECT_EQ(Contents(file), old);

    fs::remove(dir_ / "fill");
    ASSERT_EQ(AppendHistoryLine(file.string(), record), std::nullopt);
    EXPECT_EQ(Contents(file), old + record + '\n');
    fs::remove(file);
  }
}

} // namespace
} // namespace zol::cli
