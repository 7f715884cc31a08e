// The real tool against a scripted far end on a pseudo-terminal, for the logger hand-over and for
// target answers that a well-behaved bootloader never gives.
#include "dfu_tool/ChildProcess.h"
#include "dfu_tool/PtyPeer.h"
#include "dfu_tool/ZipFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace zoldfu {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::CrlfLines;
using test::Response;

const std::string cTool = ZOL_BLE_DFU_PATH;
const Bytes cHandOverRequest = {0x82, 0x30, 0, 0, 0, 0, 0, 0x00};
// The hand-over test's "wrong CRC" case differs from this only in the last byte, 0x7B for 0x7A.
const Bytes cHandOverAnswer = {0x02, 0, 0, 0, 0, 0, 0, 0x7A};

// A bootloader that answers the opening (ping, PRN, MTU 131) and selects fresh objects of 512 and
// 4096 bytes; `overrides` replaces the answers to single opcodes (an empty list: no answer).
std::vector<Bytes> ScriptedAnswer(const Bytes& request, const std::map<std::uint8_t, std::vector<Bytes>>& overrides) {
  // An empty request counts as opcode 0, which has no case below and so gets no answer unless an
  // override names it.
  const std::uint8_t op = request.empty() ? 0 : request[0];
  // An opcode present with an empty list returns here and stays unanswered, while an absent one
  // falls through to the normal answer.
  if (const auto found = overrides.find(op); found != overrides.end()) {
    return found->second;
  }
  switch (op) {
  case 0x09:
    // Echoes the request's second byte: the ping 09 01 is answered with 60 09 01 01.
    return {Response(0x09, 1, {request.at(1)})};
  case 0x02:
    return {Response(0x02, 1)};
  case 0x07:
    return {Response(0x07, 1, {131, 0})};
  // The twelve payload bytes are three little-endian 32-bit values. Only the second byte varies:
  // 00 02 00 00 is 512 and 00 10 00 00 is 4096.
  case 0x06:
    // maximum size (512 for the command object, 4096 for data), offset 0, CRC 0
    return {Response(
        0x06, 1, {0x00, request.at(1) == 1 ? std::uint8_t{0x02} : std::uint8_t{0x10}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})};
  default:
    return {};
  }
}

class DfuScriptedTargetTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test's name keep runs and tests that share the temporary folder out
    // of each other's packages.
    dir_ = std::filesystem::temp_directory_path() / ("dfu_scripted_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    package_ = (dir_ / "package.zip").string();
    // The member sizes matter to the tests: the 100 bytes of a.bin give the "0/100" progress line,
    // and the 4 bytes of "init" exceed the 3-byte limit in the "init too long" case.
    test::WriteZip(package_, {{"manifest.json", test::ManifestJson({{"application", "a.bin", "a.dat"}})},
                              {"a.bin", std::string(100, 'A')},
                              {"a.dat", "init"}});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the tool to its end against the peer's terminal. "-cd 0" removes the delay before the
  // port is opened, so that elapsed times reflect the protocol alone.
  test::ProcessResult Run(const test::PtyPeer& peer, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {cTool, "--zol", "-p", peer.Path(), "-pkg", package_, "-cd", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::RunProcess(args);
  }

  std::filesystem::path dir_;
  std::string package_;
};

TEST_F(DfuScriptedTargetTest, HandOverRefusedUnlessTheExactConfirmationArrives) {
  const std::pair<const char*, Bytes> answers[] = {
      {"seven bytes", {0x02, 0, 0, 0, 0, 0, 0}},
      {"wrong CRC", {0x02, 0, 0, 0, 0, 0, 0, 0x7B}},
      {"silence", {}},
  };
  for (const auto& [what, answer] : answers) {
    SCOPED_TRACE(what);
    // A new peer for each case starts with a full preamble count and an empty record. The null
    // answer function means that frames after the 8 preamble bytes would be recorded but not
    // answered.
    test::PtyPeer peer(test::SlipResponder({nullptr, 8, answer}));
    const auto r = Run(peer, {"--msp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: could not set msp into transparent mode\r\n");
    EXPECT_EQ(peer.Received(), cHandOverRequest); // no programming attempted
  }
}

TEST_F(DfuScriptedTargetTest, ConfirmedHandOverLeadsToTheDfuOpening) {
  // The module behind the logger stays silent: one ping, then the run gives up.
  test::PtyPeer peer(test::SlipResponder({nullptr, 8, cHandOverAnswer}));
  const auto r = Run(peer, {"--msp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(CrlfLines(r.out), (std::vector<std::string>{"Start programming.", "0/100",
                                                        "Error: No ping response after opening COM port"}));
  // The record holds raw bytes, so the ping appears as sent, with its SLIP end byte 0xC0, straight
  // after the eight hand-over bytes. A second ping would make the comparison fail.
  Bytes expected = cHandOverRequest;
  expected.insert(expected.end(), {0x09, 0x01, 0xC0});
  EXPECT_EQ(peer.Received(), expected);
  EXPECT_GE(r.elapsed, std::chrono::milliseconds(1900)); // the 1 s read time-out and the 1 s pause
}

// Each case spoils the answer to one opcode and leaves the others as ScriptedAnswer gives them, so
// the run gets as far as that request. "short select" bypasses Response to send a frame without a
// result byte, which the tool prints in decimal as [96, 6]. "no checksum" states what already
// holds by default, as ScriptedAnswer has no case for 0x03.
TEST_F(DfuScriptedTargetTest, AnswersThatCannotBeUsedFailTheRun) {
  const struct {
    const char* what;
    std::map<std::uint8_t, std::vector<Bytes>> overrides;
    std::string error; // start of the last output line
  } cases[] = {
      {"MTU of 4", {{0x07, {Response(0x07, 1, {4, 0})}}}, "Error: Serial MTU of 4 bytes"},
      {"no MTU", {{0x07, {}}}, "Error: No response from DFU target to GetSerialMTU"},
      {"no select", {{0x06, {}}}, "Error: No response from DFU target to ReadObject"},
      {"short select", {{0x06, {{0x60, 0x06}}}}, "Error: Response to ReadObject is too short: [96, 6]"},
      {"select payload",
       {{0x06, {Response(0x06, 1, {0, 2, 0, 0})}}},
       "Error: Response to ReadObject carries 4 payload bytes instead of 12"},
      {"no checksum",
       {{0x03, {}}},
       "Error: Did not receive checksum response from DFU target. If MSD is enabled on the target device, try to "
       "disable it ref. https://"},
      {"init too long",
       {{0x06, {Response(0x06, 1, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}}},
       "Error: Init command is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto overrides = c.overrides;
    // The handler owns its copy of the overrides, since it is called on the peer's thread.
    test::PtyPeer peer(
        test::SlipResponder({[overrides](const Bytes& req) { return ScriptedAnswer(req, overrides); }, 0, {}}));
    const auto r = Run(peer);
    EXPECT_EQ(r.status, 1);
    const auto lines = CrlfLines(r.out);
    // Stops the test here when there is no output, because front() and back() need at least one
    // line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Start programming.");
    EXPECT_EQ(lines.back().rfind(c.error, 0), 0U) << lines.back();
  }
}

// The create request 0x01 is answered by a well-formed success frame for 0x04, 60 04 01. The
// mismatch in the opcode alone must therefore end the run, and its message spans two output lines.
TEST_F(DfuScriptedTargetTest, ForeignOpcodeGivesTwoErrorLines) {
  test::PtyPeer peer(test::SlipResponder({[](const Bytes& req) {
                                            return ScriptedAnswer(req, {{0x01, {Response(0x04, 1)}}});
                                          },
                                          0,
                                          {}}));
  const auto r = Run(peer);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(CrlfLines(r.out),
            (std::vector<std::string>{"Start programming.", "0/100", "Error: Unexpected Executed OP_CODE.",
                                      "Expected: 0x01 Received: 0x04"}));
}

} // namespace
} // namespace zoldfu
