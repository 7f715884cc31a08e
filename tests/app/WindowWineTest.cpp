// The Windows build of the updater's window (zol-ke-update.exe) under Wine: the port list from the
// registry's serial-device map, internal mode from the registry, the captions the X server holds
// for Wine's windows, the close box, the result box's fixed text with what to do under it and the
// run's line in the user's history file, and a whole WLAN update from the window against the
// simulator on a COM port that Wine maps to the simulator's pseudo-terminal. What the program needs to run
// is in WindowWineFixture.h. With ZOL_WINE_SCREENSHOTS=<folder> the whole update also saves
// windows-1-idle.png, windows-2-running.png and windows-3-done.png there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/WindowWineFixture.h"
#include "comm/Notifications.h"
#include "runs/Advice.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The parts of a box's text as Ctrl+C copies it: caption, text, the informative text where there is
// one, the buttons; each without the line end that closes it.
std::vector<std::string> BoxParts(const std::string& copied) {
  std::vector<std::string> parts;
  std::size_t at = copied.find(cBoxSeparator);
  while (at != std::string::npos) {
    const std::size_t from = at + cBoxSeparator.size();
    at = copied.find(cBoxSeparator, from);
    if (at == std::string::npos) break;
    std::string part = copied.substr(from, at - from);
    if (part.ends_with('\n')) part.pop_back();
    parts.push_back(part);
  }
  return parts;
}

// The last line of the history file that the window appends its runs to: the bench's, in the
// user's local application data of the prefix (its user's name is Wine's choice).
nlohmann::json LastHistoryLine(const std::string& prefix) {
  std::error_code ec;
  for (const auto& user : fs::directory_iterator(fs::path(prefix) / "drive_c" / "users", ec)) {
    std::ifstream in(user.path() / "AppData" / "Local" / "Quendaro" / "zol-ke-bench" / "bench-history.jsonl");
    std::string last;
    for (std::string line; std::getline(in, line);) last = line;
    if (!last.empty()) return nlohmann::json::parse(last);
  }
  return nullptr;
}

TEST_F(WindowWine, PortListHoldsTheVirtualComPortsOfTheSerialMapInItsOrder) {
  // Only values named "\Device\VCP..." (letter case ignored) count; Wine's own \Device\Serial0
  // = COM1 is there as well. Wine lists the values by name, so the names are in the order in which
  // they are written; the port names are not, and must not be sorted.
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> added;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"no virtual COM port: the field starts empty",
       {{"\\Device\\USBSER000", "COM9"}, {"x\\Device\\VCP9", "COM10"}, {"\\Device\\VCX0", "COM11"}},
       {""}},
      {"the first entry selected, the others in the map's order, duplicates kept",
       {{"\\Device\\VCP0", "COM12"},
        {"\\Device\\VCP1", "COM5"},
        {"\\Device\\VCP2", "COM5"},
        {"\\DEVICE\\Vcp3", "COM7"}},
       {"COM12", "COM5", "COM5", "COM7"}},
  };
  SerialMap map(*this);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, port] : c.added) ASSERT_NO_FATAL_FAILURE(map.Add(name, port));
    StartWindow();
    const XTopWindow main = WaitForMain();
    EXPECT_EQ(ReadPortField(main), c.shown);
    x_->RequestClose(main.id);
    EXPECT_EQ(WindowExit(), 0) << window_->Dump();
  }
}

TEST_F(WindowWine, InternalModeFollowsTheRegistryValue) {
  struct Case {
    std::string type; // empty: no value
    std::string data;
    bool intern;
  };
  const std::vector<Case> cases = {
      {"REG_DWORD", cInternCode, true},
      {"REG_DWORD", "4712", false},
      {"REG_DWORD", "0x" + cInternCode, false},
      {"REG_SZ", cInternCode, true},
      {"REG_SZ", "4711x", false},
      {"REG_SZ", "abc", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.empty() ? "no value" : c.type + " " + c.data);
    if (c.type.empty()) ClearIntern();
    else SetIntern(c.type, c.data);
    StartWindow();
    const XTopWindow main = WaitForMain();
    const XTopWindow overview = OpenOverview(main);
    EXPECT_EQ(x_->WaitForWindow("Report", 0ms).has_value(), c.intern);
    CloseWithReturn(overview);
    x_->RequestClose(main.id);
    EXPECT_EQ(WindowExit(), 0) << window_->Dump();
  }
}

TEST_F(WindowWine, CaptionsAreExactlyTheFixedTexts) {
  SetIntern("REG_DWORD", cInternCode);
  StartWindow();
  const XTopWindow main = WaitForMain();
  EXPECT_EQ(main.wmName, cCaption);
  const XTopWindow report = WaitForWindow("Report");
  EXPECT_EQ(report.wmName, "Report");
  const XTopWindow overview = OpenOverview(main);
  EXPECT_EQ(overview.wmName, "Overview");
  CloseWithReturn(overview);

  // A run on a port that does not exist ends in a box captioned with the application title.
  ASSERT_NO_FATAL_FAILURE(StartUpdate(main, "COM33"));
  const auto box = WaitForBox(main, 120s);
  ASSERT_TRUE(box.has_value()) << window_->Dump();
  EXPECT_EQ(box->wmName, cCaption);
  const std::string copied = BoxText(*box);
  EXPECT_TRUE(copied.starts_with(cBoxSeparator + cCaption + "\n" + cBoxSeparator));
  // The fixed text, then what happened and what to do.
  const auto parts = BoxParts(copied);
  ASSERT_EQ(parts.size(), 4u) << copied;
  EXPECT_EQ(parts[1], "Aborted because serial port \"COM33\" is not ready!");
  EXPECT_TRUE(parts[2].starts_with("The serial port could not be opened")) << parts[2];
  EXPECT_TRUE(parts[2].ends_with("then update again.")) << parts[2];
  EXPECT_EQ(parts[3].find("OK"), 0u) << parts[3];
  CloseWithReturn(*box);

  x_->RequestClose(main.id);
  EXPECT_EQ(WindowExit(), 0) << window_->Dump();
}

TEST_F(WindowWine, ALineThatGoesDeadDuringTheTransferEndsInItsFixedTextWithWhatToDoUnderIt) {
  SetIntern("REG_DWORD", cInternCode); // no question before the run
  // The unit goes silent once part of the image has passed.
  SimProcess sim({"--unit", "wlan", "--no-pace", "--drop-after", "30000"}, 20s, s_->sim);
  const ComPort com(*s_->wine, "com34", sim.Port());
  StartWindow();
  const XTopWindow main = WaitForMain();
  WaitForWindow("Report"); // shown last at start-up (without taking the focus)
  ASSERT_NO_FATAL_FAILURE(StartUpdate(main, "COM34"));
  const auto box = WaitForBox(main, 300s);
  ASSERT_TRUE(box.has_value()) << window_->Dump() << sim.LogText();
  const std::string copied = BoxText(*box);
  const auto parts = BoxParts(copied);
  ASSERT_EQ(parts.size(), 4u) << copied;
  EXPECT_EQ(parts[0], cCaption);
  EXPECT_EQ(parts[1], "cEX_KE_TIMEOUT");
  const std::string advice = runs::AdviceFor(cEX_KE_TIMEOUT, runs::RunStage::Transfer);
  EXPECT_EQ(parts[2], advice);
  CloseWithReturn(*box);

  // The run's line, written before the box was shown.
  const nlohmann::json line = LastHistoryLine(s_->wine->Prefix());
  ASSERT_FALSE(line.is_null()) << "no history line in the prefix " << s_->wine->Prefix();
  EXPECT_EQ(line["port"], "COM34");
  EXPECT_EQ(line["result_code"], cEX_KE_TIMEOUT);
  EXPECT_EQ(line["result_text"], "cEX_KE_TIMEOUT");
  EXPECT_EQ(line["advice"], advice);
  x_->RequestClose(main.id);
  EXPECT_EQ(WindowExit(), 0) << window_->Dump();
}

TEST_F(WindowWine, CloseBoxWhileIdleEndsTheProgram) {
  SetIntern("REG_DWORD", cInternCode);
  StartWindow();
  const XTopWindow main = WaitForMain();
  const XTopWindow report = WaitForWindow("Report");
  // The report window refuses the close box; the program handles that before the input that
  // opens the overview.
  x_->RequestClose(report.id);
  const XTopWindow overview = OpenOverview(main);
  const auto reportNow = x_->Read(report.id);
  ASSERT_TRUE(reportNow.has_value());
  EXPECT_TRUE(reportNow->viewable);
  CloseWithReturn(overview);

  x_->RequestClose(main.id);
  EXPECT_EQ(WindowExit(), 0) << window_->Dump();
}

TEST_F(WindowWine, CloseBoxDuringARunWithYesEndsTheProgramAndFreesThePort) {
  SetIntern("REG_DWORD", cInternCode); // no question before the run; the command line may read info only
  SimProcess sim({"--unit", "wlan"}, 20s, s_->sim);
  const ComPort com(*s_->wine, "com31", sim.Port());
  StartWindow();
  const XTopWindow main = WaitForMain();
  WaitForWindow("Report"); // shown last at start-up (without taking the focus)
  ASSERT_NO_FATAL_FAILURE(StartUpdate(main, "COM31"));
  ASSERT_NO_FATAL_FAILURE(WaitForRunOnPort(sim));

  x_->RequestClose(main.id);
  const XTopWindow confirm = WaitForWindow("Confirm");
  EXPECT_EQ(confirm.wmName, "Confirm");
  const auto mainNow = x_->Read(main.id);
  ASSERT_TRUE(mainNow.has_value());
  EXPECT_EQ(mainNow->netWmName, cCaption); // a run does not change the caption
  Keys(confirm.id, {"Tab", "space"});      // "Yes" ("No" is the default button)
  EXPECT_EQ(WindowExit(), 0) << window_->Dump();

  // The port is free: the command line of the same build opens it and reads logger and unit.
  auto env = s_->wine->Env();
  env.push_back("ZOL_TEST_FAST_WAITS=1");
  LoggedProcess cli(s_->wine->Command({s_->cli, "--port", "COM31", "--read-info-only"}), env, Log("cli"));
  const auto status = cli.Wait(180s);
  ASSERT_TRUE(status.has_value()) << cli.Dump();
  EXPECT_EQ(*status, cEX_INFO_ONLY) << cli.Dump() << sim.LogText();
}

TEST_F(WindowWine, WholeWlanUpdateFromTheWindow) {
  // Normal mode, as a customer runs it; the simulator delivers at once rather than at the line's
  // rate, the window keeps its real waits.
  SimProcess sim({"--unit", "wlan", "--no-pace"}, 20s, s_->sim);
  const ComPort com(*s_->wine, "com32", sim.Port());
  StartWindow();
  const XTopWindow main = WaitForMain();
  ASSERT_NO_FATAL_FAILURE(TypePort(main, "COM32"));
  if (s_->shots) {
    Keys(main.id, {"End"}); // the port not selected in the picture
    ASSERT_NO_FATAL_FAILURE(Screenshot("windows-1-idle.png"));
  }
  PressUpdate(main);
  const XTopWindow question = WaitForWindow("Confirm"); // normal mode asks before an update
  const auto started = std::chrono::steady_clock::now();
  Keys(question.id, {"Tab", "space"}); // "Yes" ("No" is the default button)

  if (s_->shots) {
    // About a third of the packed image (487768 bytes) has reached the unit.
    const auto [midway, report] =
        sim.WaitForReport([](const nlohmann::json& r) { return r.value("packed_bytes", 0) > 160000; }, 300s);
    ASSERT_TRUE(midway) << report.dump();
    ASSERT_NO_FATAL_FAILURE(Screenshot("windows-2-running.png"));
  }

  const auto box = WaitForBox(main, 600s);
  ASSERT_TRUE(box.has_value()) << window_->Dump() << sim.LogText();
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  std::cout << "whole WLAN update from the window under Wine: " << took.count() << " s\n";
  RecordProperty("update_seconds", static_cast<int>(took.count()));
  const std::string text = BoxText(*box);
  ASSERT_NO_FATAL_FAILURE(Screenshot("windows-3-done.png"));
  EXPECT_NE(text.find("\nUpdate WLAN ZOL610W2D V1.04 succesfully completed.\n"), std::string::npos) << text;
  CloseWithReturn(*box);

  const auto report = sim.Report();
  EXPECT_EQ(report.value("programmed", false), true) << report.dump();
  x_->RequestClose(main.id);
  EXPECT_EQ(WindowExit(), 0) << window_->Dump();
}

} // namespace
} // namespace zol::test
