// The tool's command line, run as the real program.
#include "dfu_tool/ChildProcess.h"
#include "dfu_tool/PtyPeer.h"
#include "dfu_tool/ZipFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zoldfu {
namespace {

using test::CrlfLines;
using test::RunProcess;

const std::string cTool = ZOL_BLE_DFU_PATH;
const std::string cVersionLine = "dfu v0.4-dev based on secure dfu host version 5.0.0";

test::ProcessResult Tool(std::vector<std::string> args) {
  args.insert(args.begin(), cTool);
  return RunProcess(args);
}

class DfuCommandLineTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("dfu_cli_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    package_ = (dir_ / "package.zip").string();
    test::WriteZip(package_, {{"manifest.json", test::ManifestJson({})}});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::string package_;
};

void ExpectUsageError(const test::ProcessResult& r, const std::string& reason) {
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Usage: zol-ble-dfu [OPTIONS]\nTry 'zol-ble-dfu --help' for help.\n\nError: " + reason + "\n");
}

TEST_F(DfuCommandLineTest, WithoutZolTheToolEndsSilentlyAndLeavesThePortAlone) {
  test::PtyPeer peer([](std::span<const std::uint8_t>) { return std::vector<std::uint8_t>{}; });
  for (const auto& args : std::vector<std::vector<std::string>>{
           {},
           {"-p", peer.Path(), "-pkg", package_, "--msp", "-vvvv"},
           {"-pkg", "/does/not/exist", "-cd", "nonsense"},
       }) {
    const auto r = Tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(peer.Received().empty());
}

TEST_F(DfuCommandLineTest, VersionAndHelpActBeforeEverythingElse) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"},
                                                                {"--version", "--zol"},
                                                                {"--zol", "--version"},
                                                                {"--version", "--help"},
                                                                {"--zol", "--version", "-p"}}) {
    // The last one has a missing value: parsing comes first, so it is a usage error.
    const auto r = Tool(args);
    if (args.back() == "-p") {
      ExpectUsageError(r, "Option '-p' requires an argument.");
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, cVersionLine + "\r\n");
    EXPECT_EQ(r.err, "");
  }

  const auto help = Tool({"--help", "--version"});
  EXPECT_EQ(help.status, 0);
  const auto lines = CrlfLines(help.out);
  ASSERT_GE(lines.size(), 4U);
  EXPECT_EQ(lines[0], "Usage: zol-ble-dfu [OPTIONS]");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Options:");
  EXPECT_EQ(help.out.find("--zol"), std::string::npos);
  for (const char* text : {"-pkg, --package FILE", "-p, --port TEXT", "-cd, --connect-delay INTEGER",
                           "-o, --output <filename>", "Log output to file", "Set MSP into ble update mode",
                           "Print version information", "Show this message and exit.", "[required]"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

TEST_F(DfuCommandLineTest, UsageErrors) {
  std::ofstream(dir_ / "plain.txt") << "x";
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--zol", "-pkg", package_}, "Missing option '-p' / '--port'."},
      {{"--zol"}, "Missing option '-pkg' / '--package'."},
      {{"--zol", "-p", "COM1", "-pkg", dir_.string()},
       "Invalid value for '-pkg' / '--package': File '" + dir_.string() + "' is a directory."},
      {{"--zol", "-p", "COM1", "-pkg", "/no/such.zip"},
       "Invalid value for '-pkg' / '--package': File '/no/such.zip' does not exist."},
      // Given options are checked in their order before absent ones.
      {{"--zol", "-cd", "3s", "-pkg", "/no/such.zip"},
       "Invalid value for '-cd' / '--connect-delay': '3s' is not a valid integer."},
      {{"--zol", "-p", "COM1", "-pkg", package_, "-cd", "1.5"},
       "Invalid value for '-cd' / '--connect-delay': '1.5' is not a valid integer."},
      {{"--zol", "-x"}, "No such option: -x"},
      {{"-p", "COM1", "--bogus"}, "No such option: --bogus"},
      {{"--zol", "-p", "COM1", "-pkg", package_, "extra"}, "Got unexpected extra argument (extra)"},
      {{"--zol", "--msp=yes"}, "Option '--msp' does not take a value."},
      {{"--zol", "-pkg"}, "Option '-pkg' requires an argument."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ExpectUsageError(Tool(c.args), c.reason);
  }
}

TEST_F(DfuCommandLineTest, OptionSpellingsReachTheRun) {
  // Values after "=" and after a blank, long and short names, and a counted -vv group all parse.
  // The package has no image, so the run ends without opening the port.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--zol", "-p=/no/port", "-pkg=" + package_, "-cd=0"}, "Start programming.\r\n0/0\r\nDevice programmed.\r\n"},
      {{"--zol", "--port", "/no/port", "--package", package_, "--connect-delay", "0", "-v", "-v"},
       "Start programming.\r\nDevice programmed.\r\n"},
      {{"--zol", "-vvp/no/port", "-pkg", package_, "-cd", "0"}, "Start programming.\r\nDevice programmed.\r\n"},
  };
  for (const auto& c : cases) {
    const auto r = Tool(c.args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(DfuCommandLineTest, VerbosityChoosesRecordsAndProgressLines) {
  test::WriteZip(
      package_,
      {{"manifest.json", test::ManifestJson({{"application", "a.bin", "a.dat"}})}, {"a.bin", "1234"}, {"a.dat", "i"}});
  const auto quiet = Tool({"--zol", "-p", "/no/port", "-pkg", package_, "-cd", "0", "-v"});
  EXPECT_EQ(quiet.status, 1);
  const auto quietLines = CrlfLines(quiet.out);
  ASSERT_EQ(quietLines.size(), 3U) << quiet.out;
  EXPECT_EQ(quietLines[0], "Start programming.");
  EXPECT_EQ(quietLines[1], "0/4");
  EXPECT_EQ(quietLines[2].rfind("Error: Serial port could not be opened on /no/port. Reason: ", 0), 0U);
  EXPECT_EQ(quiet.err, "");

  const auto logFile = dir_ / "run.log";
  std::ofstream(logFile) << "earlier contents\n";
  const auto verbose = Tool({"--zol", "-p", "/no/port", "-pkg", package_, "-cd", "0", "-vv", "-o", logFile.string()});
  EXPECT_EQ(verbose.status, 1);
  EXPECT_EQ(CrlfLines(verbose.out).size(), 2U) << verbose.out; // no progress lines at -vv
  EXPECT_NE(verbose.err.find(","), std::string::npos);
  EXPECT_NE(verbose.err.find(" Using board at serial port: /no/port\n"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find(" Sending Application image.\n"), std::string::npos) << verbose.err;
  // Records look like "2019-08-19 15:36:40,123 message".
  ASSERT_GE(verbose.err.size(), 24U);
  EXPECT_EQ(verbose.err[4], '-');
  EXPECT_EQ(verbose.err[10], ' ');
  EXPECT_EQ(verbose.err[19], ',');
  EXPECT_EQ(verbose.err[23], ' ');
  std::ifstream in(logFile);
  std::ostringstream text; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
  text << in.rdbuf();
  const std::string logged = text.str();
  EXPECT_EQ(logged, "earlier contents\n" + verbose.err);
}

TEST_F(DfuCommandLineTest, FailuresOfTheRunAndOutsideIt) {
  const auto notZip = dir_ / "not.zip";
  std::ofstream(notZip) << "no zip";
  const auto bad = Tool({"--zol", "-p", "/no/port", "-pkg", notZip.string(), "-cd", "0"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(CrlfLines(bad.out).size(), 1U);
  EXPECT_EQ(bad.out.rfind("Error: Package ", 0), 0U) << bad.out;

  const auto negative = Tool({"--zol", "-p", "/no/port", "-pkg", package_, "-cd", "-1"});
  EXPECT_EQ(negative.status, 1);
  EXPECT_EQ(negative.out, "Error: Connect delay must not be negative: -1\r\n");

  // Outside the guarded run: a log file that cannot be opened, a hand-over port that cannot be opened.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--zol", "-p", "/no/port", "-pkg", package_, "-o", (dir_ / "no/such/dir/log").string()},
           {"--zol", "-p", "/no/port", "-pkg", package_, "-o", dir_.string()},
           {"--zol", "-p", "/no/port", "-pkg", package_, "--msp"}}) {
    const auto r = Tool(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 1);
    EXPECT_NE(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));
}

} // namespace
} // namespace zoldfu
