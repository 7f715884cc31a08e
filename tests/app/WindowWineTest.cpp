// The Windows build of the updater's window (zol-ke-update.exe) under Wine: the port list from the
// registry's serial-device map, internal mode from the registry, the captions the X server holds
// for Wine's windows, the close box, and a whole WLAN update from the window against the simulator
// on a COM port that Wine maps to the simulator's pseudo-terminal. What the program needs to run
// is in WindowWineFixture.h. With ZOL_WINE_SCREENSHOTS=<folder> the whole update also saves
// windows-1-idle.png, windows-2-running.png and windows-3-done.png there.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/WindowWineFixture.h"
#include "comm/Notifications.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;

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
  EXPECT_TRUE(BoxText(*box).starts_with(cBoxSeparator + cCaption + "\n" + cBoxSeparator));
  CloseWithReturn(*box);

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
