// The presenter driven without widgets: what each notification shows and in which order, the run
// state, the repeat after a communication error, and how a run is prepared and started.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comm/Notifications.h"
#include "comm/SharedOptions.h"
#include "firmware/Catalogue.h"
#include "presenter/Presenter.h"
#include "presenter/RecordingView.h"

namespace zol {
namespace {

using test::RecordingView;
using Events = std::vector<std::string>;

// As a std::string it can be joined with "title:" by a plain + in the expected events.
const std::string cCaption = cAppCaption;

// Presenter and worker share process-wide variables: the chosen entry, the file header, two flags
// and two text slots. They outlive a test, so the fixture resets them around every test to keep
// the tests independent of their order.
class PresenterTest : public ::testing::Test {
protected:
  void SetUp() override {
    // -1 means that no entry is chosen. 0 would not do, because it names the entry read from a
    // header file.
    giFirmwareIndex = -1;
    gFileHeader = TBl3FileHeader{};
    gbCancel = false;
    gbReadInfoOnly = false;
    gsReportText.Clear();
    gsUnitInfoText.Clear();
  }
  void TearDown() override {
    gsReportText.Clear();
    gsUnitInfoText.Clear();
    gFileHeader = TBl3FileHeader{};
    giFirmwareIndex = -1;
  }

  // Starts a run with the Update button and forgets what that showed.
  void StartRun() {
    // A failed ASSERT leaves only this helper, not the test that called it; the calling test goes
    // on after reporting the failure.
    ASSERT_TRUE(presenter.StartUpdate());
    // Take returns the recorded events and empties that list only. Launches and timers stay, which
    // is why later checks count the launch made here.
    view.Take();
  }

  // The view must be declared before the presenter: members are built in this order, and the
  // presenter is given the view and its launcher.
  RecordingView view;
  Presenter presenter{view, view.Launcher()};
};

// ---- report lines of the identification notifications ----

struct LineCase {
  std::int32_t code;
  std::int32_t value;
  std::int32_t firmwareIndex; // giFirmwareIndex while the notification is handled
  Events expected;
};

TEST_F(PresenterTest, IdentificationNotificationsGiveTheirLines) {
  const std::vector<LineCase> cases = {
      {cNT_CLASS, 26135, -1, {"report:Class 26135 [ZOL610WxD]"}},
      {cNT_CLASS, 0xFFFF, -1, {"report:Class 65535 [?]"}},
      {cNT_VERSION, 0x0205, -1, {"report:Version 2.5"}},
      {cNT_VERSION, 0x0150, -1, {"report:Version 1.80"}},
      {cNT_PLATFORM, 18, -1, {"report:Platform 18 [NINA]"}},
      {cNT_PLATFORM, 0xFFFF, -1, {"report:Platform 65535 [?]"}},
      {cNT_PRINT, 31, -1, {"report:Print 31 [NINA W1 UART]"}},
      {cNT_UPDATE_CLASS, 26153, -1, {"report:Update class 26153 [WLAN ZOL610W2D]"}},
      {cNT_CHECK, 2, -1, {"report:Check WLAN ZOL82 V0.09, NINA W1 SPI, BL4.0"}},
      {cNT_CHECK, 0, -1, {"report:Check ? V0.00, A0, BL0.0"}},
      {cNT_UPDATE,
       0,
       3,
       {"report:Update BLE2 ZOL610WD V2.05, NINA B3 UART, BL5.0",
        "status:Update BLE2 ZOL610WD V2.05, NINA B3 UART, BL5.0"}},
      {99, 1, -1, {}},
      {cNT_TEXT, 0, -1, {}}, // empty slot: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " value " << c.value);
    giFirmwareIndex = c.firmwareIndex;
    presenter.OnNotification(c.code, c.value);
    EXPECT_EQ(view.Take(), c.expected);
  }
}

// ---- final results ----

TEST_F(PresenterTest, DoneShowsSuccessAfterProgressAndIdle) {
  StartRun();
  // This has to follow StartRun, because starting without a file sets the index back to -1.
  giFirmwareIndex = 1; // chosen by the worker
  presenter.OnNotification(cNT_DONE, 0);
  const std::string text = "Update WLAN ZOL610W2D V1.04 succesfully completed.";
  // The controls are idle and the caption is back before the result appears, and the box comes
  // last, after the report and the status line.
  EXPECT_EQ(view.Take(),
            (Events{"progress:100", "idle", "title:" + cCaption, "report:" + text, "status:" + text, "box:" + text}));
  EXPECT_FALSE(presenter.IsRunning());
  EXPECT_EQ(presenter.LastOutcome(), (RunOutcome{cNT_DONE, 0, text}));
}

TEST_F(PresenterTest, DoneForEntryWithTwoDigitMinor) {
  StartRun();
  giFirmwareIndex = 3;
  presenter.OnNotification(cNT_DONE, 0);
  // Index 3 is the report line, behind progress, idle and title. at() throws if fewer events came,
  // so the test fails instead of reading past the end.
  EXPECT_EQ(view.events.at(3), "report:Update BLE2 ZOL610WD V2.05 succesfully completed.");
}

TEST_F(PresenterTest, ErrorCodesShowTheirTextsAfterIdleAndBeep) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {10, "Aborted because serial port \"ttyUSB0\" is not ready!"},
      {11, "Aborted because error when reading/writing to serial port!"},
      {20, "Process cancelled!"},
      {40, "Aborted because no update is available for this logger!"},
      {41, "Aborted because the logger is not ready!"},
      {45, "Update was not successfull!"},
      {47, "There is no update available or the logger has another update ID!"},
      {70, "Only read update info!"},
      {100, "cEX_KE_TIMEOUT"},
      {101, "cEX_KE_CRC"},
      {102, "cEX_KE_POR"},
      {103, "Fatal Exception has occurred!"},
      {104, "Fatal Exception has occurred!"},
      {0, "Fatal Exception has occurred!"},
      {30, "Fatal Exception has occurred!"},
      {12345, "Fatal Exception has occurred!"},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    StartRun();
    presenter.OnNotification(cNT_ERROR, code);
    EXPECT_EQ(view.Take(),
              (Events{"idle", "title:" + cCaption, "beep", "report:" + text, "status:" + text, "box:" + text}));
    EXPECT_FALSE(presenter.IsRunning());
    EXPECT_EQ(presenter.LastOutcome(), (RunOutcome{cNT_ERROR, code, text}));
  }
}

// Only the command line asks to leave an up-to-date unit (71) or one with newer firmware (72) alone;
// should either reach a presenter, it ends the run quietly with the entry's name and counts as
// nothing to do. The newer text names the version the unit runs: the last version the run reported
// before the end (the logger's comes first).
TEST_F(PresenterTest, AUnitLeftAloneEndsTheRunWithoutABeep) {
  struct Case {
    std::int32_t code;
    std::int32_t entry;
    std::int32_t unitVersion;
    std::string text;
  };
  const std::vector<Case> cases = {
      {cEX_UP_TO_DATE, 1, 0x0104, "Unit already runs WLAN ZOL610W2D V1.04: not programmed."},
      {cEX_NEWER, 1, 0x0105, "Unit runs WLAN ZOL610W2D V1.05, newer than V1.04 here: not programmed."},
      {cEX_NEWER, 3, 0x0A00, "Unit runs BLE2 ZOL610WD V10.00, newer than V2.05 here: not programmed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    StartRun();
    presenter.OnNotification(cNT_VERSION, 0x0200); // the logger's
    presenter.OnNotification(cNT_VERSION, c.unitVersion);
    giFirmwareIndex = c.entry;
    view.Take();
    presenter.OnNotification(cNT_ERROR, c.code);
    EXPECT_EQ(view.Take(),
              (Events{"idle", "title:" + cCaption, "report:" + c.text, "status:" + c.text, "box:" + c.text}));
    ASSERT_TRUE(presenter.LastOutcome());
    EXPECT_EQ(presenter.LastOutcome()->text, c.text);
    EXPECT_EQ(presenter.LastOutcome()->ExitStatus(), 0);
  }
}

TEST_F(PresenterTest, PortErrorNamesThePortFieldsCurrentText) {
  // An empty port does not stop the start; the quotes in the message then enclose nothing.
  view.port = "";
  StartRun();
  presenter.OnNotification(cNT_ERROR, cEX_PORT);
  EXPECT_EQ(view.events.at(3), "report:Aborted because serial port \"\" is not ready!");
}

// ---- progress ----

TEST_F(PresenterTest, EveryProgressAddsALineAndTheTitleShowsTheLastPercentage) {
  StartRun();
  presenter.OnNotification(cNT_PROGRESS, 5);
  presenter.OnNotification(cNT_PROGRESS, 42);
  EXPECT_EQ(view.Take(), (Events{"report:Progress 5%", "progress:5", "title:5%", "report:Progress 42%", "progress:42",
                                 "title:42%"}));
  EXPECT_EQ(presenter.Progress(), 42);
  EXPECT_TRUE(presenter.IsRunning());
}

// ---- text slots ----

TEST_F(PresenterTest, TextNotificationsTakeTheOldestTextOfTheNamedSlot) {
  // Three texts are queued before the first of their notifications is handled.
  gsReportText.Append("first");
  gsReportText.Append("second");
  gsReportText.Append("third");
  gsUnitInfoText.Append("unit info");
  presenter.OnNotification(cNT_TEXT, cTEXT_REPORT);
  presenter.OnNotification(cNT_TEXT, cTEXT_UNIT_INFO);
  presenter.OnNotification(cNT_TEXT, 7); // any value but 1 names the report slot
  presenter.OnNotification(cNT_TEXT, cTEXT_REPORT);
  presenter.OnNotification(cNT_TEXT, cTEXT_REPORT); // slot now empty
  // Five notifications meet four texts. The unit info comes second because its slot is separate,
  // and the fifth finds the report slot empty and shows nothing.
  EXPECT_EQ(view.Take(), (Events{"report:first", "report:unit info", "report:second", "report:third"}));
  EXPECT_EQ(gsReportText.Size(), 0u);
  EXPECT_EQ(gsUnitInfoText.Size(), 0u);
}

// ---- starting a run ----

TEST_F(PresenterTest, UpdatePreparesAndStartsAWorker) {
  // These are leftovers as a previous run might leave them. The worker has to see -1 and no cancel
  // request, while the read-only choice is taken from the view.
  giFirmwareIndex = 2;
  gbCancel = true;
  view.readInfoOnly = true;
  ASSERT_TRUE(presenter.StartUpdate());
  const std::string start = "Start at serial port \"ttyUSB0\"";
  // The launch comes last, when the display and the shared flags are already prepared for the
  // worker.
  EXPECT_EQ(view.Take(), (Events{"clear", "report:" + start, "status:" + start, "progress:0", "running", "launch:0"}));
  ASSERT_EQ(view.launches.size(), 1u);
  EXPECT_EQ(view.launches[0].port, "ttyUSB0");
  // The recorded launch keeps the flags as they were at that moment, so this shows the request was
  // cleared before the worker started.
  EXPECT_FALSE(view.launches[0].cancel);
  EXPECT_TRUE(view.launches[0].readInfoOnly);
  EXPECT_EQ(view.launches[0].firmwareIndex, -1);
  EXPECT_TRUE(presenter.IsRunning());
  // A second start while running is refused.
  EXPECT_FALSE(presenter.StartUpdate());
  EXPECT_EQ(view.launches.size(), 1u);
}

TEST_F(PresenterTest, ResetControlsReturnsToIdleWithTheCaption) {
  StartRun();
  presenter.OnNotification(cNT_PROGRESS, 30);
  view.Take();
  presenter.ResetControls();
  // The reset takes the 30% out of the title but adds no report line, beep or box.
  EXPECT_EQ(view.Take(), (Events{"idle", "title:" + cCaption}));
  EXPECT_FALSE(presenter.IsRunning());
}

// ---- header text file as the chosen entry ----

class PresenterFileTest : public PresenterTest {
protected:
  void TearDown() override {
    std::filesystem::remove(path);
    // The base class still has to clear the shared variables; an override that left this out would
    // skip that step.
    PresenterTest::TearDown();
  }
  void Write(const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("zol-presenter-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
};

TEST_F(PresenterFileTest, ReadableFileBecomesEntryZero) {
  Write("bootloader=3\nbootloader version=1\nclass=26135\nversionH=2\nversionL=5\nplatform=18\nprint=31\n"
        "date=2020-01-07\n");
  ASSERT_TRUE(presenter.StartUpdate(path.string()));
  ASSERT_EQ(view.launches.size(), 1u);
  // Entry 0 stands for the header in gFileHeader, so the worker finds the file's values there
  // through the index alone.
  EXPECT_EQ(view.launches[0].firmwareIndex, 0);
  EXPECT_EQ(gFileHeader.zol_class, 26135);
  EXPECT_EQ(gFileHeader.zol_date, "2020-01-07");
}

TEST_F(PresenterFileTest, UnreadableFileStartsNothingAndKeepsEntryZero) {
  // The number marks the entry from before, so any overwriting by the failed read would be
  // visible.
  gFileHeader.zol_class = 1234;
  Write("bootloader=3\nbootloader version=1\nclass=oops\n");
  EXPECT_FALSE(presenter.StartUpdate(path.string()));
  EXPECT_TRUE(view.launches.empty());
  EXPECT_FALSE(presenter.IsRunning());
  EXPECT_EQ(giFirmwareIndex, -1);
  EXPECT_EQ(gFileHeader.zol_class, 1234);
  const auto events = view.Take();
  // The size is asserted first because the checks below index the list directly.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "clear");
  EXPECT_NE(events[1].find("oops"), std::string::npos) << events[1];
  // "report:" has seven characters, so substr(7) leaves the bare message, which must be the same
  // in all three places.
  EXPECT_EQ(events[2], "status:" + events[1].substr(7));
  EXPECT_EQ(events[3], "box:" + events[1].substr(7));
}

// ---- the repeat after a communication error ----

TEST_F(PresenterTest, ThreeRepeatsGiveThreeRepeatLinesFourStartLinesAndNoBox) {
  ASSERT_TRUE(presenter.StartUpdate());
  for (int i = 0; i < 3; ++i) {
    presenter.OnNotification(cNT_REPEAT, 0);
    // One timer in every round shows that firing empties the list and that a repeat schedules
    // exactly one restart.
    ASSERT_EQ(view.timers.size(), 1u);
    EXPECT_EQ(view.timers[0].first, 1500u);
    // The run counts as running during the wait too, so another start is refused until the repeat
    // has happened.
    EXPECT_TRUE(presenter.IsRunning());
    view.FireTimers();
  }
  presenter.OnNotification(cNT_ERROR, cEX_CANCEL); // how the user finally ends it
  const std::string start = "report:Start at serial port \"ttyUSB0\"";
  const std::string repeat = "Repeat update because communication error!";
  // Nothing is taken from the view in this test, so the list covers the whole run: one start by
  // the user plus three repeats give four start lines.
  const Events& ev = view.events;
  EXPECT_EQ(std::count(ev.begin(), ev.end(), start), 4);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "report:" + repeat), 3);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "clear"), 1); // the report is not cleared by a repeat
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "idle"), 1);
  // The single box belongs to the cancel error that closes the run; the repeats open none.
  EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const std::string& e) { return e.starts_with("box:"); }), 1);
  EXPECT_EQ(view.launches.size(), 4u);
}

// A front end that may not wait for ever (the command line's --max-repeats): the repeat beyond the
// limit ends the run as failed, with the number of repeats made; a new run counts from zero again.
TEST_F(PresenterTest, ARepeatBeyondTheLimitEndsTheRunAsFailed) {
  struct Case {
    int limit;
    std::string text;
  };
  const Case cases[] = {
      {0, "Aborted because of a communication error!"},
      {1, "Aborted because of a communication error after 1 repeat!"},
      {2, "Aborted because of a communication error after 2 repeats!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    presenter.SetRepeatLimit(c.limit);
    for (int run = 0; run < 2; ++run) {
      StartRun();
      for (int i = 0; i < c.limit; ++i) {
        EXPECT_EQ(presenter.OnNotification(cNT_REPEAT, 0), "Repeat update because communication error!");
        view.FireTimers();
      }
      view.Take();
      EXPECT_EQ(presenter.OnNotification(cNT_REPEAT, 0), c.text);
      EXPECT_EQ(view.Take(),
                (Events{"idle", "title:" + cCaption, "beep", "report:" + c.text, "status:" + c.text, "box:" + c.text}));
      EXPECT_TRUE(view.timers.empty());
      EXPECT_FALSE(presenter.IsRunning());
      EXPECT_EQ(presenter.LastOutcome(), (RunOutcome{cNT_ERROR, cEX_RETRY, c.text}));
      EXPECT_EQ(presenter.LastOutcome()->ExitStatus(), cEX_RETRY);
    }
  }
}

TEST_F(PresenterTest, RepeatShowsStatusBeforeReportAndRestartsWithTheNotifiedCommand) {
  StartRun();
  view.readInfoOnly = true; // the check box is read again by the repeat
  presenter.OnNotification(cNT_REPEAT, 7);
  const std::string repeat = "Repeat update because communication error!";
  // The repeat sets the status before the report line; the start lines further down come in the
  // opposite order.
  EXPECT_EQ(view.Take(), (Events{"status:" + repeat, "report:" + repeat}));
  EXPECT_EQ(view.launches.size(), 1u); // nothing before the timer
  view.FireTimers();
  const std::string start = "Start at serial port \"ttyUSB0\"";
  // The command 7 travels from the notification through the timer to the launch. There is no
  // "clear", so the report of the failed attempt stays.
  EXPECT_EQ(view.Take(), (Events{"report:" + start, "status:" + start, "progress:0", "running", "launch:7"}));
  ASSERT_EQ(view.launches.size(), 2u);
  EXPECT_EQ(view.launches[1].cmd, 7);
  EXPECT_TRUE(view.launches[1].readInfoOnly);
}

TEST_F(PresenterTest, CancelSurvivesARepeat) {
  // Cancel pressed before the repeat, and cancel pressed while the repeat waits: in both cases the
  // new worker starts with the request set.
  for (const bool cancelDuringWait : {false, true}) {
    SCOPED_TRACE(cancelDuringWait);
    StartRun();
    if (!cancelDuringWait) presenter.Cancel();
    presenter.OnNotification(cNT_REPEAT, 0);
    if (cancelDuringWait) presenter.Cancel();
    // A start by the user clears the flag, but a repeat must not, or a cancel pressed around the
    // wait would be lost.
    EXPECT_TRUE(gbCancel);
    view.FireTimers();
    ASSERT_FALSE(view.launches.empty());
    EXPECT_TRUE(view.launches.back().cancel);
    EXPECT_TRUE(gbCancel);
    // This ends the run so that StartRun is accepted in the next pass.
    presenter.OnNotification(cNT_ERROR, cEX_CANCEL);
    // Taking the events leaves the launches in place, so they are cleared here to make the next
    // pass look at its own.
    view.launches.clear();
  }
}

// The counterpart to the test above: the repeat must not set the request by itself, or every
// second attempt would be cancelled at once.
TEST_F(PresenterTest, RepeatWithoutCancelKeepsTheFlagClear) {
  StartRun();
  presenter.OnNotification(cNT_REPEAT, 0);
  view.FireTimers();
  ASSERT_EQ(view.launches.size(), 2u);
  EXPECT_FALSE(view.launches[1].cancel);
}

// ---- texts for the front ends ----

TEST(PresenterTexts, StartupStatusByOption) {
  EXPECT_EQ(StartupStatus(true), "F");
  EXPECT_EQ(StartupStatus(false), "");
}

} // namespace
} // namespace zol
