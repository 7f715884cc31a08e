// Control characters in texts from outside (a port name, say) made visible: the report lines, the
// event stream and the batch summary stay one line each, and no escape sequence gets through; a
// path that is no UTF-8 keeps every byte from the child's stream to its parent. (The escapes
// themselves: tests/platform/TextEscapeTest.cpp.)
#include "cli/TextEscape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/ConsoleView.h"
#include "cli/MessageLoop.h"
#include "comm/Notifications.h"
#include "runs/EventStream.h"
#include "runs/RunEvent.h"

namespace zol::cli {
namespace {

// A port name that, written raw, ends its report line and prints a forged success line after it.
const std::string cForgedPort = "ttyX\"\n12-00-00 -> Update BLE2 ZOL610WD V2.05 succesfully completed.\x1b[2K";

TEST(TextEscape, ReportLinesOfACraftedPortStayOneLineAndJsonRoundTrips) {
  MessageLoop loop;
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
  runs::EventWriter(json).Write(runs::NotificationEvent(cForgedPort, cNT_CLASS, 1, "c", "t"));
  const std::string s = json.str();
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 1);
  EXPECT_EQ(s.find('\x1b'), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(s)["port"], cForgedPort);

  // The batch summary names the port escaped.
  const std::string table = SummaryTable({{cForgedPort, runs::RowState::Cancelled, 20, "Process cancelled!", {}}});
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
}

TEST(TextEscape, APathThatIsNoUtf8KeepsEveryByteFromTheStreamToItsParent) {
  const std::string port = "/tmp/bench/logger\x9b\xff\\x41";
  const std::string text = "Aborted because serial port \"" + port + "\" is not ready!";
  std::ostringstream json;
  runs::EventWriter(json).Write(
      runs::ResultEvent(port, cNT_ERROR, 10, text, 10, runs::RunStage::BeforeUnit, "advice", "t"));
  const std::string line = json.str();
  ASSERT_TRUE(line.ends_with("\n"));
  const auto object = nlohmann::json::parse(line); // all UTF-8: nothing was replaced
  EXPECT_EQ(object["port"], "/tmp/bench/logger\\x9b\\xff\\\\x41");

  const runs::RunEvent event = runs::ParseRunEvent(line.substr(0, line.size() - 1));
  EXPECT_EQ(event.kind, runs::RunEvent::Kind::Result);
  EXPECT_EQ(event.text, text);
  EXPECT_EQ(EscapeControls(event.text),
            "Aborted because serial port \"/tmp/bench/logger\\x9b\\xff\\x41\" is not ready!");
}

} // namespace
} // namespace zol::cli
