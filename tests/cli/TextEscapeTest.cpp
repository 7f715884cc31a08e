// Control characters in texts from outside (a port name, say) made visible: the report lines, the
// event stream and the batch summary stay one line each, and no escape sequence gets through.
#include "cli/TextEscape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/ConsoleView.h"
#include "cli/EventLoop.h"
#include "cli/EventStream.h"
#include "comm/Notifications.h"

namespace zol::cli {
namespace {

// A port name that, written raw, ends its report line and prints a forged success line after it.
const std::string cForgedPort = "ttyX\"\n12-00-00 -> Update BLE2 ZOL610WD V2.05 succesfully completed.\x1b[2K";

TEST(TextEscape, ControlCharactersBecomeVisible) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\u009b2J"},                           // C1 control in UTF-8
      {"Jürgen \xc2\xa0\\", "Jürgen \xc2\xa0\\"}, // letters, no-break space and backslash stay
      {"bad \xff\xc2", "bad \xff\xc2"},           // invalid bytes are left to the terminal's own escaping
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
  const std::string table = SummaryTable({{cForgedPort, runs::RowState::Cancelled, 20, "Process cancelled!", {}}});
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
}

} // namespace
} // namespace zol::cli
