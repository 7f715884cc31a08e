// Several ports at once: the command lines of the children, the batch's exit status and the
// summary table.
#include "cli/Batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "cli/StationTable.h"
#include "cli/TextColumns.h"
#include "runs/StationModel.h"

namespace zol::cli {
namespace {

using Strings = std::vector<std::string>;

// The command line of a batch's run on port, as the station model writes it for the batch.
Strings ChildArgs(const Strings& args, const std::string& port, const nlohmann::json& fields = nlohmann::json::object(),
                  const std::string& trace = {}) {
  CliOptions parsed;
  std::ostringstream out;
  std::ostringstream err;
  // A missing result from the parser means the arguments were taken and the run may go on. The
  // check is an EXPECT because an ASSERT cannot return from a function that has a return value.
  EXPECT_EQ(ParseCliOptions(args, parsed, out, err), std::nullopt) << err.str();
  // The program path given here comes out as the first argument of every command line built below.
  const runs::StationSettings model = BatchRunSettings(parsed, "/self");
  return runs::RunCommandLine(model.program, runs::StationRunRequest(model, port, fields, trace));
}

TEST(Batch, ChildArgsKeepEverythingButTheOtherPorts) {
  // Both spellings of the port option are here, with a plain argument between them, so the split
  // into options and plain arguments cannot lean on their order.
  const std::vector<std::string> args = {"cli",       "--port",  "a",      "mf:+", "--port=b",
                                         "--history", "h.jsonl", "--port", "c",    "--read-info-only"};
  // For port b the other two ports are gone, --json is added though the batch did not ask for it,
  // and mf:+ moves to the end behind the double dash.
  EXPECT_EQ(ChildArgs(args, "b", {{"run", 2}}),
            (std::vector<std::string>{"/self", "--read-info-only", "--port", "b", "--json", "--history", "h.jsonl",
                                      "--history-fields", R"({"run":2})", "--", "mf:+"}));
  // A batch that was itself given --json still passes it on just once.
  EXPECT_EQ(ChildArgs({"cli", "--json", "--port", "a", "--port", "b"}, "a"),
            (std::vector<std::string>{"/self", "--port", "a", "--json"}));
}

TEST(Batch, ExitStatusIsTheFirstFailingPortInOrder) {
  using O = std::vector<PortOutcome>;
  using runs::RowState;
  // An up-to-date port counts as a success, so the batch ends with 0.
  EXPECT_EQ(BatchExitStatus(O{{"a", RowState::Done, 0, "", {}}, {"b", RowState::UpToDate, 0, "", {}}}), 0);
  // The order of the ports decides: b comes before c, so 47 is returned and the 20 of the
  // cancelled port is not looked at.
  EXPECT_EQ(BatchExitStatus(O{{"a", RowState::Done, 0, "", {}},
                              {"b", RowState::Failed, 47, "", {}},
                              {"c", RowState::Cancelled, 20, "", {}}}),
            47);
  // An exit status has eight bits on Linux, where 300 would reach the caller as 44. The batch
  // returns 1 for it, and does not move on to the 20 of the next port.
  EXPECT_EQ(BatchExitStatus(O{{"a", RowState::Failed, 300, "", {}}, {"b", RowState::Cancelled, 20, "", {}}}), 1);
}

TEST(Batch, SummaryTableInAFileHasWholeLinesAndTheNotesUnderTheirRows) {
  using runs::RowState;
  // No width is passed, so nothing is cut or wrapped. The last port name ends in a real escape
  // character, which would act on a terminal if it were printed raw.
  const std::string table = SummaryTable(
      {{"/dev/ttyUSB0", RowState::Done, 0, "Update done.", std::chrono::milliseconds(12345), "Disconnect it."},
       {"p1", RowState::Cancelled, 20, "Process cancelled!", std::chrono::milliseconds(800), "Update again."},
       {"p2", RowState::UpToDate, 0, "Already.", std::chrono::milliseconds(100), ""},
       {"p3\x1b",
        RowState::Failed,
        45,
        "Not done.",
        std::chrono::milliseconds(100),
        "",
        {"Error: no ping", "Error: x"}}});
  // The escape character comes out as four visible characters, and the column is padded for that
  // longer text. An empty advice gives no line, two tool errors share one line with a semicolon
  // between them, and 12345 ms shows as 12.3 s.
  EXPECT_EQ(table, "Port          Result       Text                Duration\n"
                   "/dev/ttyUSB0  ok           Update done.          12.3 s\n"
                   "  What now: Disconnect it.\n"
                   "p1            cancelled    Process cancelled!     0.8 s\n"
                   "  What now: Update again.\n"
                   "p2            up to date   Already.               0.1 s\n"
                   "p3\\x1b        failed (45)  Not done.              0.1 s\n"
                   "  DFU tool: Error: no ping; Error: x\n");
}

// A batch of loggers on one hub, with the texts and sentences of real runs.
std::vector<PortOutcome> HubBatch() {
  using runs::RowState;
  using std::chrono::milliseconds;
  // The first two ports share this long beginning and differ only in the digit after it, so a name
  // cut at its end would make them look the same.
  const std::string hub = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2.";
  return {
      {hub + "3:1.0-port0", RowState::Done, 0, "Update WLAN ZOL610W2D V1.04 succesfully completed.",
       milliseconds(112345),
       "The update is complete: the unit runs the new firmware and reported its version back. Nothing more to do: "
       "the logger can be disconnected."},
      {hub + "4:1.0-port0", RowState::Failed, 40, "Aborted because no update is available for this logger!",
       milliseconds(2300),
       "This logger (its type or version) has no update here. Nothing was written: this updater cannot update it."},
      {"/dev/ttyUSB10",
       RowState::Failed,
       45,
       "Update was not successfull!",
       milliseconds(14554),
       "The unit did not take the new firmware. Keep the logger connected and update it again.",
       {"Error: the device did not answer the ping"}},
      {"/tmp/bänch/lögger", RowState::Cancelled, 20, "Process cancelled!", milliseconds(800),
       "The run was cancelled while the image was being sent. Its firmware may be incomplete: keep the logger "
       "connected and update it again."},
  };
}

// The lines under a row joined again: the sentence as it was given, nothing lost to the wrap.
std::vector<std::string> Notes(const std::vector<std::string>& lines) {
  std::vector<std::string> notes;
  for (const auto& line : lines) {
    if (!line.starts_with("  ")) continue;
    const std::string part = line.substr(2);
    // A label starts a new note; other text continues the last one. The check for an empty list
    // keeps back() from being called with no note there.
    if (part.starts_with("What now: ") || part.starts_with("DFU tool: ") || notes.empty()) notes.push_back(part);
    else notes.back() += " " + part;
  }
  return notes;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The newline that ends the table gives no extra empty line here, so the count of lines is that
  // of the printed ones.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Batch, SummaryTableOnATerminalKeepsWithinItsWidth) {
  const auto outcomes = HubBatch();
  std::vector<std::string> sentences;
  for (const auto& o : outcomes) {
    // Tool errors go before the advice, in the order the table prints them. No outcome of this
    // batch has more than one error; several would share a single line and not match one entry
    // each.
    for (std::size_t i = 0; i < o.toolErrors.size(); ++i) sentences.push_back("DFU tool: " + o.toolErrors[i]);
    sentences.push_back("What now: " + o.advice);
  }
  // At 80 columns (79 kept): the ports cut in the middle, the texts at their end, the sentences
  // wrapped at words under their rows.
  EXPECT_EQ(SummaryTable(outcomes, 79),
            "Port                         Result       Text                         Duration\n"
            "/dev/ser…-0:1.2.3:1.0-port0  ok           Update WLAN ZOL610W2D V1.0…   112.3 s\n"
            "  What now: The update is complete: the unit runs the new firmware and reported\n"
            "  its version back. Nothing more to do: the logger can be disconnected.\n"
            "/dev/ser…-0:1.2.4:1.0-port0  failed (40)  Aborted because no update …     2.3 s\n"
            "  What now: This logger (its type or version) has no update here. Nothing was\n"
            "  written: this updater cannot update it.\n"
            "/dev/ttyUSB10                failed (45)  Update was not successfull!    14.6 s\n"
            "  DFU tool: Error: the device did not answer the ping\n"
            "  What now: The unit did not take the new firmware. Keep the logger connected\n"
            "  and update it again.\n"
            "/tmp/bänch/lögger            cancelled    Process cancelled!              0.8 s\n"
            "  What now: The run was cancelled while the image was being sent. Its firmware\n"
            "  may be incomplete: keep the logger connected and update it again.\n");

  for (std::size_t width = 10; width <= 240; ++width) {
    // Names the width in the message of a failed check, which would otherwise not tell which pass
    // of the loop it came from.
    SCOPED_TRACE("width " + std::to_string(width));
    const auto lines = LinesOf(SummaryTable(outcomes, width));
    // Measured in columns, not bytes: in UTF-8 the ellipsis takes three bytes and an umlaut two,
    // yet each fills one column.
    for (const auto& line : lines) ASSERT_LE(Columns(line), width) << line;
    // From a width with room for the least of every column on.
    if (width < 40) continue;
    // The header whole, every row with its result and its duration at its end, every sentence whole.
    ASSERT_TRUE(lines.at(0).starts_with("Port ") && lines[0].ends_with(" Duration")) << lines[0];
    // Starts behind the header. For each outcome the loop first steps over the indented lines of
    // the row before, so that lines[row] is the outcome's own row.
    std::size_t row = 1;
    for (const auto& o : outcomes) {
      while (row < lines.size() && lines[row].starts_with("  ")) ++row;
      // Stops the test when a row is missing, before the checks below index past the end.
      ASSERT_LT(row, lines.size());
      // The spaces on both sides make sure that the result stands whole in its column, with its
      // code, as in "failed (40)".
      EXPECT_NE(lines[row].find("  " + OutcomeWord(o) + " "), std::string::npos) << lines[row];
      // The leading space keeps a longer number from passing: " 2.3 s" does not match a row that
      // ends in "112.3 s".
      EXPECT_TRUE(lines[row].ends_with(" " + DurationText(o.duration))) << lines[row];
      ++row;
    }
    // Compares the wording, the number and the order of the notes, wherever the lines were broken
    // at this width.
    EXPECT_EQ(Notes(lines), sentences);
  }
}

TEST(Batch, ChildArgsKeepPlainArgumentsAfterTheDoubleDash) {
  struct Case {
    Strings args;
    std::string port;
    Strings child;
  };
  // The first two cases keep the plain arguments behind the dash, the second also an option with
  // its value. In the third nothing follows the double dash, and the child gets none.
  const std::vector<Case> cases = {
      {{"cli", "--port", "a", "--yes", "--", "mf:+"}, "a", {"/self", "--yes", "--port", "a", "--json", "--", "mf:+"}},
      {{"cli", "--port", "a", "--port", "b", "--max-repeats", "2", "--", "mf:+", "cc:-"},
       "b",
       {"/self", "--max-repeats", "2", "--port", "b", "--json", "--", "mf:+", "cc:-"}},
      {{"cli", "--port", "a", "--port", "b", "--"}, "a", {"/self", "--port", "a", "--json"}},
  };
  // The last argument differs from case to case, so it tells in the message which one failed.
  for (const auto& c : cases) EXPECT_EQ(ChildArgs(c.args, c.port), c.child) << c.args.back();

  // What the children get parses to the same plain arguments and the child's one port.
  for (const auto& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    CliOptions parent;
    CliOptions child;
    ASSERT_EQ(ParseCliOptions(c.args, parent, out, err), std::nullopt) << err.str();
    // The child's command line goes through the same parser as the batch's own, with the program
    // path in the place of "cli".
    ASSERT_EQ(ParseCliOptions(ChildArgs(c.args, c.port), child, out, err), std::nullopt) << err.str();
    EXPECT_EQ(child.ports, Strings{c.port});
    EXPECT_EQ(child.positional, parent.positional);
    EXPECT_EQ(child.maxRepeats, parent.maxRepeats);
    EXPECT_EQ(child.yes, parent.yes);
    // None of the cases gives --json, so it can only come from the command line built for the
    // child.
    EXPECT_TRUE(child.json);
  }
}

// The folder given with --traces stays with the batch and the child gets the path of one trace
// instead, while --keep-traces is passed on. The second --traces stands behind the double dash, so
// it is a plain argument and must come through untouched.
TEST(Batch, ATracedRunGetsAnOptionalTraceAndTheHistoryWithItsRun) {
  // Before the plain arguments, which stay as they are; the batch's own trace options are its own.
  EXPECT_EQ(
      ChildArgs({"cli", "--traces", "/t", "--keep-traces", "--history", "h.jsonl", "--yes", "--port", "a", "--port",
                 "b", "--", "--traces"},
                "a", {{"run", 1}}, "/t/a.trace"),
      (std::vector<std::string>{"/self", "--yes", "--port", "a", "--json", "--history", "h.jsonl", "--history-fields",
                                R"({"run":1})", "--optional-trace", "/t/a.trace", "--keep-traces", "--", "--traces"}));
}

} // namespace
} // namespace zol::cli
