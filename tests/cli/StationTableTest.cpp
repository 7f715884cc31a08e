// The station's table: a run's result line, the table within the terminal's width and the summary.
#include "cli/StationTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/TextColumns.h"
#include "runs/StationRow.h"

namespace zol::cli {
namespace {

using runs::PortRow;
using runs::RowState;
using runs::StationCounts;

using std::chrono::milliseconds;

// An empty part is found in every text, so a check for something absent needs a part with at least
// one character.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Well-formed UTF-8: a cut never splits a character.
bool ValidUtf8(const std::string& s) {
  // The header has no step: i moves on by one whole character at the end of the body, so it stands
  // on a lead byte whenever the loop starts again.
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length of the character. "ä" is C3 A4: 0xC3 & 0xE0 is
    // 0xC0, so n is 2. A continuation byte such as 0xA4 in the lead's place matches none of the
    // patterns and gives 0.
    const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // This has to come before the inner loop, which reads up to s[i + n - 1]. An ellipsis cut
    // after two of its three bytes stops here, as 0 + 3 is more than 2.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(StationTable, ARunsResultLine) {
  PortRow row;
  row.port = "/dev/ttyUSB0";
  row.run = 7;
  row.logger = "26135 ZOL610WxD 2.00";
  row.usb = "0403:6015 FT12AB";
  row.running = false;
  row.exitStatus = 47;
  row.state = runs::RowState::Failed;
  row.text = "There is no update available or the logger has another update ID!";
  row.elapsed = std::chrono::milliseconds(12345);
  // Two spaces part the fields, and the unit, which is not set here, leaves no gap. The exit
  // status stands in brackets after the word, and 12345 ms is written as 12.3 s.
  EXPECT_EQ(ResultLine(row), "/dev/ttyUSB0  run 7  failed (47)  logger 26135 ZOL610WxD 2.00  USB 0403:6015 FT12AB  "
                             "There is no update available or the logger has another update ID!  12.3 s");
  // One row makes three lines: the title with the counts, the column heads and the row itself.
  const auto table = TableLines("Station", {.updated = 1, .failed = 1}, {row}, 60);
  ASSERT_EQ(table.size(), 3u);
  for (const auto& line : table) EXPECT_LE(Columns(line), 60u) << line;
  // The total is added up from the counts, 2 + 1 + 1 = 4. With no up-to-date run that part is left
  // out.
  EXPECT_EQ(SummaryText({.updated = 2, .failed = 1, .cancelled = 1}), "4 runs: 2 succeeded, 1 failed, 1 cancelled.");

  // Advice goes in after the text and before the time, led by "What now: "; without it, as above,
  // those words are missing too.
  row.advice = "Check that the firmware file fits this logger.";
  EXPECT_EQ(ResultLine(row), "/dev/ttyUSB0  run 7  failed (47)  logger 26135 ZOL610WxD 2.00  USB 0403:6015 FT12AB  "
                             "There is no update available or the logger has another update ID!  "
                             "What now: Check that the firmware file fits this logger.  12.3 s");
}

TEST(StationTable, AnUpToDateRunCountsApart) {
  PortRow row;
  row.port = "/dev/ttyUSB1";
  row.run = 3;
  row.running = false;
  row.state = runs::RowState::UpToDate;
  row.text = "The unit already runs this firmware.";
  row.elapsed = milliseconds(2000);
  // This row has no exit status set, and its word comes without the number in brackets that a
  // failed run shows.
  EXPECT_EQ(ResultWord(row), "already up to date");
  EXPECT_EQ(ResultLine(row), "/dev/ttyUSB1  run 3  already up to date  The unit already runs this firmware.  2.0 s");
  // The state alone changes here while the text still speaks of an up-to-date unit, so the word is
  // shown to come from the state.
  row.state = runs::RowState::Done;
  EXPECT_EQ(ResultWord(row), "ok");

  // Up-to-date runs are part of the total but not of the succeeded ones: 2 + 1 + 1 = 4 runs, of
  // which 2 succeeded.
  StationCounts counts{.updated = 2, .failed = 1, .upToDate = 1};
  EXPECT_EQ(SummaryText(counts), "4 runs: 2 succeeded, 1 already up to date, 1 failed, 0 cancelled.");
  // Clears the counts of the case before, so the total is 1 and the text must say "run", not
  // "runs".
  counts = {};
  counts.upToDate = 1;
  EXPECT_EQ(SummaryText(counts), "1 run: 0 succeeded, 1 already up to date, 0 failed, 0 cancelled.");
  // Failed and cancelled are written even when they are 0, unlike the up-to-date part.
  EXPECT_EQ(SummaryText({.updated = 1}), "1 run: 1 succeeded, 0 failed, 0 cancelled.");
}

// A bench of every kind of row, with a long port path, a UTF-8 port and full identities.
std::vector<PortRow> Bench() {
  // Gives a running row with full identities. An ended row has to clear running itself, and each
  // row sets its own state after the call.
  const auto make = [](std::string port, long long run, std::chrono::milliseconds duration) {
    PortRow r;
    r.port = std::move(port);
    r.run = run;
    r.running = true;
    r.logger = "26135 ZOL610WxD 2.00";
    r.unit = "26153 WLAN ZOL610W2D";
    r.before = "1.03";
    r.after = "1.04";
    r.usb = "0403:6015 FT4Z1A2B";
    r.elapsed = duration;
    return r;
  };
  // The tests below pick rows by index, so the order counts: 0 updating, 1 waiting, 2 no answer, 3
  // unplugged, 4 failed, 5 up to date. In a table each stands two lines further down.
  std::vector<PortRow> rows;
  PortRow updating = make("/tmp/bench/logger1", 1, milliseconds(12300));
  updating.state = RowState::Updating;
  updating.percent = 67;
  updating.text = "Start programming.";
  rows.push_back(updating);

  PortRow waiting = make("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2.3:1.0-port0", 2, milliseconds(41000));
  waiting.state = RowState::Waiting;
  waiting.waitText = "Waiting for the unit to restart";
  waiting.waitSeconds = 18;
  // The transfer is over but the run is not: the row must show 100% and the wait together.
  waiting.percent = 100;
  rows.push_back(waiting);

  // The umlauts take two bytes but one column each, which shows up any width that is counted in
  // bytes.
  PortRow noAnswer = make("/tmp/bänch/lögger3", 3, milliseconds(9100));
  noAnswer.logger.clear();
  noAnswer.unit.clear();
  noAnswer.state = RowState::WaitingForLogger;
  noAnswer.attempt = 4;
  noAnswer.text = "No answer from the logger (attempt 4): check the cable and that the logger is switched on";
  rows.push_back(noAnswer);

  PortRow unplugged = make("/tmp/bench/logger4", 4, milliseconds(7700));
  unplugged.state = RowState::Unplugged;
  // Set so that the tests can show it is left out once the port is gone.
  unplugged.percent = 40;
  rows.push_back(unplugged);

  PortRow failed = make("/tmp/bench/logger5", 5, milliseconds(1700));
  failed.running = false;
  failed.exitStatus = 40;
  failed.state = RowState::Failed;
  failed.text = "Aborted because no update is available for this logger!";
  failed.advice = "This logger has no firmware in this program; set it aside.";
  rows.push_back(failed);

  PortRow upToDate = make("/tmp/bench/logger6", 6, milliseconds(2500));
  upToDate.running = false;
  upToDate.state = RowState::UpToDate;
  upToDate.text = "The unit already runs this firmware.";
  rows.push_back(upToDate);
  return rows;
}

// Has to match Bench(): rows 0 to 3 run, row 4 failed and row 5 is up to date. A row added there
// needs its count here.
StationCounts BenchCounts() { return {.failed = 1, .running = 4, .upToDate = 1}; }

TEST(StationTable, EveryRowKeepsPortStateAndTimeAtEveryWidth) {
  struct Case {
    std::size_t width;
    bool logger, unit, usb; // identity columns the width makes room for
  };
  // The widths are one column short of terminals with 80, 120 and 200 columns. The logger comes in
  // first as the width grows, then the unit and USB.
  const Case cases[] = {{79, false, false, false}, {119, true, false, false}, {199, true, true, true}};
  const auto rows = Bench();
  for (const auto& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    const auto lines = TableLines("Station: watching /dev/serial/by-path/*usb-0:1.2*, /tmp/bench/logger*",
                                  BenchCounts(), rows, c.width);
    // An ASSERT, since the lines are read by index below and a missing one would be read past the
    // end. The 2 are the title and the column heads.
    ASSERT_EQ(lines.size(), rows.size() + 2);
    for (const auto& line : lines) {
      EXPECT_LE(Columns(line), c.width) << line;
      EXPECT_TRUE(ValidUtf8(line)) << line;
    }
    // The counts stay whole; the patterns give way.
    EXPECT_TRUE(Has(lines[0], "0 ok, 1 up to date, 1 failed, 0 cancelled, 4 running.")) << lines[0];
    EXPECT_TRUE(Has(lines[0], "Station: watching")) << lines[0];

    const std::string& header = lines[1];
    EXPECT_TRUE(Has(header, "Port") && Has(header, "Run") && Has(header, "Time") && Has(header, "State")) << header;
    EXPECT_EQ(Has(header, "Logger"), c.logger) << header;
    EXPECT_EQ(Has(header, "Unit"), c.unit) << header;
    EXPECT_EQ(Has(header, "USB"), c.usb) << header;

    const auto row = [&](std::size_t i) { return lines[i + 2]; };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(Has(row(i), DurationText(rows[i].elapsed))) << row(i);
      // Comparing two truth values checks both ways: the identity must be there when its column is
      // shown and known, and must be missing otherwise. Row 2 has neither a logger nor a unit.
      EXPECT_EQ(Has(row(i), "26135 ZOL610WxD 2.00"), c.logger && !rows[i].logger.empty()) << row(i);
      EXPECT_EQ(Has(row(i), "26153 WLAN ZOL610W2D 1.03 -> 1.04"), c.unit && !rows[i].unit.empty()) << row(i);
      // No test for an empty value here, because every row of Bench() has its USB identity, even
      // the one whose logger does not answer.
      EXPECT_EQ(Has(row(i), "0403:6015 FT4Z1A2B"), c.usb) << row(i);
    }
    EXPECT_TRUE(row(0).starts_with("/tmp/bench/logger1")) << row(0);
    EXPECT_TRUE(Has(row(0), "67%  Updating")) << row(0);
    // The long path is cut in the middle: its start and the end that tells the ports apart stay.
    EXPECT_TRUE(row(1).starts_with("/dev/s")) << row(1);
    // Both parts have to survive at all three widths, so even 199 columns do not give the port its
    // full length.
    EXPECT_TRUE(Has(row(1), "…") && Has(row(1), ".0-port0")) << row(1);
    EXPECT_TRUE(Has(row(1), "100%  Waiting for the unit to restart: 18 s")) << row(1);
    EXPECT_TRUE(row(2).starts_with("/tmp/bänch/lögger3")) << row(2);
    EXPECT_TRUE(Has(row(2), "No answer from the logger")) << row(2);
    EXPECT_FALSE(Has(row(2), "%")) << "no progress before the update: " << row(2);
    EXPECT_TRUE(Has(row(3), "unplugged")) << row(3);
    EXPECT_FALSE(Has(row(3), "40%")) << "a port that went away shows no progress: " << row(3);
    // The number in brackets is the row's exit status, and at least the first word of the text
    // follows it at the narrowest width too.
    EXPECT_TRUE(Has(row(4), "failed (40)  Aborted")) << row(4);
    EXPECT_TRUE(Has(row(5), "already up to date")) << row(5);
    // At 199 columns there is room for the identities, the 20-cell bar and the hint of an ended
    // row at once.
    if (c.width >= 199) {
      EXPECT_TRUE(Has(row(1), "[####################] 100%")) << row(1);
      EXPECT_TRUE(row(4).ends_with("(unplug for the next)")) << row(4);
    } else {
      // What is cut ends in an ellipsis, never in the middle of a word.
      EXPECT_TRUE(row(2).ends_with("…")) << row(2);
      EXPECT_TRUE(Has(lines[0], "…  0 ok, 1 up to date")) << lines[0];
    }
  }
}

TEST(StationTable, EndedRowsKeepTheirHintBeforeTheirText) {
  // At 80 columns the result's text gives way before "(unplug for the next)".
  const auto rows = Bench();
  // Just the two ended rows are drawn, so lines[2] is the failed one and lines[3] the up-to-date
  // one.
  const auto lines = TableLines("Station", {}, {rows[4], rows[5]}, 79);
  for (const auto& line : lines) EXPECT_LE(Columns(line), 79u) << line;
  // The ellipsis before the hint shows that the text was shortened and the hint was not.
  EXPECT_TRUE(lines[2].ends_with("…  (unplug for the next)")) << lines[2];
  EXPECT_TRUE(lines[3].ends_with("(unplug for the next)")) << lines[3];

  // The advice follows the text where there is room.
  const auto wide = TableLines("Station", {}, {rows[4]}, 300);
  // The part begins with the last word of the failure text and ends with the hint, which fixes the
  // order and shows that nothing between them was cut.
  EXPECT_TRUE(Has(
      wide[2], "logger!  What now: This logger has no firmware in this program; set it aside.  (unplug for the next)"))
      << wide[2];
}

TEST(StationTable, RunningRowsShowStateWordsOrTheBar) {
  struct Case {
    const char* name;
    RowState state; // of a running row
    int percent;
    std::string expected;    // in the row
    std::string notExpected; // nowhere in the row
  };
  // The bar has 20 cells of 5% each, so 25% fills 5 of them. The number is padded to three places,
  // which keeps what follows in one column from 0% to 100%.
  const Case cases[] = {
      // (A state without words of its own: no running state has none, but the table does not
      // rely on it.)
      {"no state words: the bar and the report text, as soon as it runs", RowState::Done, 0,
       "[....................]   0%  Start programming.", "Identifying"},
      {"state words before the update", RowState::Identifying, 0, "  Identifying", "%"},
      {"state words with the progress of the update", RowState::Updating, 25, "[#####...............]  25%  Updating",
       "Start programming."},
      {"unplugged: the word without progress", RowState::Unplugged, 50, "  unplugged", "%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PortRow row;
    row.port = "/dev/ttyUSB0";
    row.run = 1;
    row.running = true;
    row.state = c.state;
    row.percent = c.percent;
    // The same report text in all cases: whether it appears depends on the state alone.
    row.text = "Start programming.";
    const auto lines = TableLines("Station", {}, {row}, 120);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Has(lines[2], c.expected)) << lines[2];
    EXPECT_FALSE(Has(lines[2], c.notExpected)) << lines[2];
  }
}

// The words a running row's state shows: during the transfer "Updating", never the report text of
// that time (a WLAN unit's identity line from its power-on frame).
TEST(StationTable, RunningStateWordsComeFromTheStateNotTheLastReportText) {
  struct Case {
    RowState state;
    int attempt;
    std::string text;
    std::string expected;
  };
  // With the logger awaited, the first attempt shows fixed words and the fourth the report text,
  // which then tells more. The other states ignore their text.
  const Case cases[] = {
      {RowState::WaitingForLogger, 1, "Start at serial port \"/dev/ttyUSB0\"", "Waiting for the logger"},
      {RowState::WaitingForLogger, 4, "No answer from the logger (attempt 4): check the cable",
       "No answer from the logger (attempt 4): check the cable"},
      {RowState::Identifying, 1, "Class 26135 [ZOL610WxD]", "Identifying"},
      {RowState::Updating, 1, "CL26153 PF18 PR31 V1 B3 [zol-wlan]", "Updating"},
      {RowState::Waiting, 1, "Progress 99%", "Waiting for the unit to restart: 18 s"},
      {RowState::Unplugged, 1, "Progress 40%", "unplugged"},
  };
  for (const auto& c : cases) {
    runs::PortRow r;
    r.state = c.state;
    r.running = true;
    r.attempt = c.attempt;
    r.text = c.text;
    // Progress and wait are filled in for every state, so a state that wrongly used them would
    // show it. Only Waiting expects the 18 s, and none expects the 47.
    r.percent = 47;
    r.waitText = "Waiting for the unit to restart";
    r.waitSeconds = 18;
    EXPECT_EQ(RunningStateText(r), c.expected) << c.text;
  }
  runs::PortRow ended;
  ended.state = RowState::Done;
  ended.text = "Update WLAN ZOL610W2D V1.04 succesfully completed.";
  // Done has no running words, so the result is empty although a report text is there.
  EXPECT_EQ(RunningStateText(ended), "");

  // In the table at 80 columns: the bar and the word.
  runs::PortRow updating;
  updating.state = RowState::Updating;
  updating.running = true;
  updating.percent = 47;
  updating.text = "CL26153 PF18 PR31 V1 B3 [zol-wlan]";
  updating.port = "/tmp/bench/logger2";
  updating.run = 2;
  updating.elapsed = milliseconds(43900);
  // Pins the whole line, spacing included. The run number is right-aligned under its three-letter
  // head, and 47% fills 9 of the 20 cells, as the part of a cell left over is not drawn.
  EXPECT_EQ(TableLines("Station", {}, {updating}, 79).at(2),
            "/tmp/bench/logger2    2  43.9 s  [#########...........]  47%  Updating");
}

// What comes from outside reaches the terminal escaped: a port name, a logger's or a unit's text,
// a report or a DFU tool line with a control character can neither move the cursor nor fake a line.
TEST(StationTable, TextsFromOutsideAreEscapedAsTheyAreDrawn) {
  // Nearly every text field carries a raw control character or a byte that is no UTF-8. In C++ a
  // \x escape takes in all hex digits that follow it, so the next character after one must not be
  // such a digit.
  PortRow row{.port = "/tmp/x\x1b[2J",
              .usb = "0403:6015 \xff",
              .run = 1,
              .state = RowState::Failed,
              .logger = "26135\nZOL",
              .unit = "26153\rW",
              .before = "1.03\x07",
              .text = "text\x9b",
              .advice = "advice\tnow",
              .toolErrors = {"Error: \x1b]0;title\x07"}};
  const std::string line = ResultLine(row);
  // The doubled backslashes are single ones in the text: the escapes must appear as readable
  // characters. The unit is followed by its version alone, as no version after the update is set.
  for (const std::string part : {"/tmp/x\\x1b[2J", "26135\\nZOL", "26153\\rW 1.03\\x07", "\\xff", "text\\x9b",
                                 "advice\\tnow", "Error: \\x1b]0;title\\x07"})
    EXPECT_TRUE(Has(line, part)) << part << " in " << line;
  // The same row is drawn twice, because a running and an ended row take different texts. Attempt
  // 2 makes the report text stand as the state.
  row.running = true;
  row.state = RowState::WaitingForLogger;
  row.attempt = 2;
  // At 300 columns nothing needs cutting, so a missing escape cannot be put down to the width.
  // drawn[2] is the running row, and the ended one is added as drawn[3].
  std::vector<std::string> drawn = TableLines("Station", {}, {row}, 300);
  row.running = false;
  row.state = RowState::Failed;
  drawn.push_back(TableLines("Station", {}, {row}, 300).at(2));
  // The cast matters where char is signed: a byte from 0x80 up would be negative there and count
  // as a control character.
  for (const std::string& text : std::vector<std::string>{line, drawn[2], drawn[3]})
    for (const char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << text;
  EXPECT_TRUE(Has(drawn[2], "text\\x9b")) << "the repeat's text as its state: " << drawn[2];
  EXPECT_TRUE(Has(drawn[3], "advice\\tnow")) << drawn[3];
}

TEST(StationTable, NoLineIsWiderThanTheTerminalAtAnyWidth) {
  const auto rows = Bench();
  // Every width from 10 to 240 is tried, so each point where a column comes in or a text starts to
  // be cut is passed. The ASSERTs stop at the first bad width instead of reporting hundreds.
  for (std::size_t width = 10; width <= 240; ++width) {
    const auto lines = TableLines("Station: watching /dev/serial/by-path/*", BenchCounts(), rows, width);
    for (const auto& line : lines) {
      ASSERT_LE(Columns(line), width) << "width " << width << ": " << line;
      ASSERT_TRUE(ValidUtf8(line)) << "width " << width << ": " << line;
    }
    // From the width of a small terminal on, every row shows its progress or state and its time.
    if (width >= 59) {
      ASSERT_TRUE(Has(lines[2], "67%") && Has(lines[2], "12.3 s")) << "width " << width << ": " << lines[2];
      ASSERT_TRUE(Has(lines[5], "unplugged")) << "width " << width << ": " << lines[5];
      ASSERT_TRUE(Has(lines[6], "failed (40)")) << "width " << width << ": " << lines[6];
    }
  }
}

TEST(StationTable, TextsAreCutInColumnsWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string end, middle;
  };
  // The ellipsis takes one column of the width. A middle cut gives about a third of the rest to
  // the start: at width 20, 19 columns remain, 6 for the start and 13 for the end. Width 1 leaves
  // just the ellipsis and width 0 nothing.
  const Case cases[] = {
      {"abcdef", 6, "abcdef", "abcdef"},
      {"abcdefg", 6, "abcde…", "a…defg"},
      {"abcdefg", 1, "…", "…"},
      {"abcdefg", 0, "", ""},
      {"äöüßéèà", 5, "äöüß…", "ä…éèà"},
      {"/dev/serial/by-path/usb-0:1.2:1.0-port0", 20, "/dev/serial/by-path…", "/dev/s…1.2:1.0-port0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutEnd(c.text, c.width), c.end) << c.text << " in " << c.width;
    EXPECT_EQ(CutMiddle(c.text, c.width), c.middle) << c.text << " in " << c.width;
  }
  // Six bytes but three columns. Padding counts the same way: "ä" needs two spaces to fill three
  // columns, where a count of bytes would add one.
  EXPECT_EQ(Columns("a…ä"), 3u);
  EXPECT_EQ(PadRight("ä", 3), "ä  ");
  EXPECT_EQ(PadLeft("ä", 3), "  ä");
}

TEST(StationTable, TextsAreWrappedAtWordsWithNothingLost) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    std::size_t width;
    Lines lines;
  };
  // "What now: keep" is exactly 14 columns and stays whole. Runs of spaces shrink to one. A word
  // longer than the width starts on a line of its own and is split into full pieces, here 8, 8 and
  // 5 columns. Spaces alone, or a width of 0, give no lines.
  const Case cases[] = {
      {"What now: keep the logger connected", 80, {"What now: keep the logger connected"}},
      {"What now: keep the logger connected", 14, {"What now: keep", "the logger", "connected"}},
      {"a  b   c", 3, {"a b", "c"}},
      {"ä ö ü", 3, {"ä ö", "ü"}},
      {"see /dev/serial/by-path/x", 8, {"see", "/dev/ser", "ial/by-p", "ath/x"}},
      {"   ", 5, {}},
      {"abc", 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapWords(c.text, c.width), c.lines) << c.text << " in " << c.width;
}

} // namespace
} // namespace zol::cli
