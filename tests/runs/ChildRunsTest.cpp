// The child-run engine against real child processes: small shell scripts that write what the
// updater's command line writes (JSON event lines, standard error) and handle signals the way it
// does, so that start, typed events, ends without a result, cancel and the parent's death are seen
// as the engine sees a real run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/Notifications.h"
#include "runs/Advice.h"
#include "runs/ChildLines.h"
#include "runs/ChildRuns.h"

namespace zol::runs {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Script(const std::string& body) { return {"/bin/sh", "-c", body}; }

// The engine with its mailbox, driven on the test's thread as an owner would drive it.
struct Owner {
  Mailbox<ChildMessage> box;
  ChildRuns engine{[this](ChildMessage m) { box.Push(std::move(m)); }};

  // Takes messages until the run has ended; returns every event update on the way.
  std::vector<RunEvent> UntilEnded(long long run) {
    std::vector<RunEvent> events;
    for (;;) {
      const ChildRuns::Update u = engine.Take(box.Pop());
      if (u.run != run) continue;
      if (u.kind == ChildRuns::Update::Kind::Event) events.push_back(u.event);
      if (u.kind == ChildRuns::Update::Kind::Ended) return events;
    }
  }
  // Takes messages until the run's first event.
  void UntilFirstEvent(long long run) {
    for (;;) {
      const ChildRuns::Update u = engine.Take(box.Pop());
      if (u.run == run && u.kind == ChildRuns::Update::Kind::Event) return;
    }
  }
};

std::string Event(const std::string& fields) { return "echo '{\"schema\":\"zol-ke-update-events/1\"," + fields + "}'"; }

TEST(ChildRuns, AWholeRunGivesTypedEventsIdentityAndItsResult) {
  Owner o;
  const long long id = o.engine.Start(
      "ttyA", Script(Event("\"event\":\"start\",\"text\":\"Update started\"") + "; " +
                     Event("\"event\":\"notification\",\"code\":20,\"value\":26135,\"text\":null,"
                           "\"fact\":{\"kind\":\"logger_class\",\"class\":26135}") +
                     "; " +
                     Event("\"event\":\"notification\",\"code\":21,\"value\":512,\"text\":\"Logger 2.00\","
                           "\"fact\":{\"kind\":\"logger_version\",\"version\":\"2.00\"}") +
                     "; " + Event("\"event\":\"progress\",\"code\":1,\"value\":40,\"percent\":40,\"text\":null") +
                     "; " + "echo not json; " +
                     Event("\"event\":\"result\",\"code\":0,\"value\":0,\"text\":\"Done!\",\"exit_status\":0") +
                     "; echo warning >&2"));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(o.engine.NextId(), 2);
  const auto events = o.UntilEnded(id);
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, RunEvent::Kind::Start);
  EXPECT_EQ(events[1].kind, RunEvent::Kind::Notification);
  EXPECT_EQ(events[1].code, cNT_CLASS);
  EXPECT_EQ(events[2].text, "Logger 2.00");
  EXPECT_EQ(events[3].kind, RunEvent::Kind::Progress);
  EXPECT_EQ(events[3].percent, 40);
  EXPECT_EQ(events[4].kind, RunEvent::Kind::Text);
  EXPECT_EQ(events[4].text, "not json");
  EXPECT_EQ(events[5].kind, RunEvent::Kind::Result);
  EXPECT_EQ(events[5].exitStatus, 0);

  const ChildRunState& s = *o.engine.Find(id);
  EXPECT_TRUE(s.ended);
  EXPECT_TRUE(s.resultSeen);
  EXPECT_EQ(s.exitStatus, 0);
  EXPECT_EQ(s.percent, 40);
  EXPECT_EQ(s.resultText, "Done!");
  EXPECT_EQ(s.lastText, "not json");
  EXPECT_EQ(s.recorder.Record().loggerClass, 26135);
  EXPECT_EQ(s.recorder.Record().loggerVersion, 512);
  ASSERT_EQ(s.errTail.size(), 1u);
  EXPECT_EQ(s.errTail.back(), "warning");
  EXPECT_EQ(o.engine.Running(), 0u);
  o.engine.Forget(id);
  EXPECT_EQ(o.engine.Find(id), nullptr);
}

// The run's record is what the child's typed events say, the chosen entry included; the pairs
// alone are not read again by their order (a version after the entry is the read-back only because
// the child says so), and a start drops what the earlier attempt found.
TEST(ChildRuns, TheRecordFollowsTheChildsTypedEvents) {
  Owner o;
  const auto note = [](int code, int value, const std::string& fact) {
    return Event("\"event\":\"notification\",\"code\":" + std::to_string(code) + ",\"value\":" + std::to_string(value) +
                 ",\"text\":null" + (fact.empty() ? "" : ",\"fact\":" + fact));
  };
  const long long id = o.engine.Start(
      "ttyA", Script(Event("\"event\":\"start\",\"attempt\":1") + "; " +
                     note(25, 26153, R"({"kind":"unit_class","class":26153})") + "; " +
                     Event("\"event\":\"start\",\"attempt\":2") + "; " + note(20, 26135, "") +
                     "; " + // no fact: nothing is guessed from the pair
                     note(21, 0x0103, R"({"kind":"firmware_version","version":"1.03"})") + "; " +
                     note(26, 0, R"({"kind":"entry","index":1,"name":"WLAN ZOL610W2D","version":"1.04"})") + "; " +
                     Event("\"event\":\"progress\",\"code\":1,\"value\":40,\"percent\":40,"
                           "\"fact\":{\"kind\":\"progress\",\"percent\":40}") +
                     "; " + note(21, 0x0104, R"({"kind":"version_read_back","version":"1.04"})") + "; " +
                     Event("\"event\":\"result\",\"code\":0,\"value\":0,\"success\":true,\"text\":\"Done\","
                           "\"exit_status\":0")));
  const auto events = o.UntilEnded(id);
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(events[5].fact, WorkerEvent(EntryChosen{1, "WLAN ZOL610W2D", "1.04"}));
  const RunRecord& r = o.engine.Find(id)->recorder.Record();
  EXPECT_EQ(r.unitClass, std::nullopt); // found by the first attempt
  EXPECT_EQ(r.loggerClass, std::nullopt);
  EXPECT_EQ(r.loggerVersion, std::nullopt);
  EXPECT_EQ(r.firmwareVersionBefore, 0x0103);
  ASSERT_TRUE(r.entry);
  EXPECT_EQ(r.entry->index, 1);
  EXPECT_EQ(r.entry->name, "WLAN ZOL610W2D");
  EXPECT_EQ(r.entry->version, "1.04");
  EXPECT_EQ(r.versionReadBack, 0x0104);
  EXPECT_EQ(o.engine.Find(id)->percent, 40);
}

TEST(ChildRuns, RunsWithoutAResultSayHowTheyEnded) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {Script("echo first >&2; echo 'last words' >&2; exit 3"), 3,
       "ended without a result (exit status 3): last words"},
      {Script("kill -KILL $$"), 128 + SIGKILL, "ended without a result (exit status 137)"},
      {{"/nonexistent/zol-ke-update-cli"},
       1,
       "cannot start \"/nonexistent/zol-ke-update-cli\": No such file or directory"},
  };
  for (const auto& c : cases) {
    Owner o;
    const long long id = o.engine.Start("ttyA", c.argv);
    o.UntilEnded(id);
    const ChildRunState& s = *o.engine.Find(id);
    EXPECT_FALSE(s.resultSeen) << c.text;
    EXPECT_EQ(s.exitStatus, c.status) << c.text;
    EXPECT_EQ(s.resultText, c.text);
  }
}

// How far a run got, its waits and attempts as the events tell them while it goes, and the result's
// code, stage and advice at its end.
TEST(ChildRuns, StageWaitsAttemptsAndAdviceFollowTheEvents) {
  Owner o;
  const long long id = o.engine.Start(
      "ttyA",
      Script(Event("\"event\":\"start\",\"attempt\":1,\"text\":\"s\"") + "; " +
             Event("\"event\":\"repeat\",\"code\":13,\"value\":0,\"attempt\":1,\"text\":\"Repeat\","
                   "\"hint\":\"No answer (attempt 1)\"") +
             "; " + Event("\"event\":\"wait\",\"what\":\"repeat\",\"seconds\":1.5,\"text\":\"Waiting before\"") + "; " +
             Event("\"event\":\"start\",\"attempt\":2,\"text\":\"s\"") + "; " +
             Event("\"event\":\"stage\",\"stage\":\"transfer\"") + "; " +
             Event("\"event\":\"stage\",\"stage\":\"read-back\"") + "; " +
             Event("\"event\":\"wait\",\"what\":\"restart\",\"seconds\":25,\"text\":\"Waiting for restart\"") + "; " +
             Event("\"event\":\"notification\",\"code\":20,\"value\":1,\"text\":\"Class 1\"") + "; " +
             Event("\"event\":\"result\",\"code\":10,\"value\":45,\"success\":false,\"error_code\":45,"
                   "\"text\":\"Update was not successfull!\",\"exit_status\":45,\"stage\":\"read-back\","
                   "\"advice\":\"Update it again.\"")));
  struct Seen {
    int attempt;
    RunStage stage;
    std::string waitWhat;
    long long waitMs;
    std::string lastText;
  };
  std::vector<Seen> seen;
  for (bool ended = false; !ended;) {
    const ChildRuns::Update u = o.engine.Take(o.box.Pop());
    ended = u.kind == ChildRuns::Update::Kind::Ended;
    if (u.kind != ChildRuns::Update::Kind::Event) continue;
    const ChildRunState& s = *o.engine.Find(id);
    seen.push_back({s.attempt, s.stage, s.wait ? s.wait->what : "", s.wait ? s.wait->length.count() : -1, s.lastText});
  }
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen[1].lastText, "No answer (attempt 1)"); // the repeat shows its hint
  EXPECT_EQ(seen[1].attempt, 1);
  EXPECT_EQ(seen[2].waitWhat, "repeat");
  EXPECT_EQ(seen[2].waitMs, 1500);
  EXPECT_EQ(seen[3].waitWhat, ""); // the next event ends the wait
  EXPECT_EQ(seen[3].attempt, 2);
  EXPECT_EQ(seen[3].stage, RunStage::BeforeUnit);
  // The stage is the child's, as its line showed it.
  EXPECT_EQ(seen[4].stage, RunStage::Transfer);
  EXPECT_EQ(seen[5].stage, RunStage::ReadBack);
  EXPECT_EQ(seen[6].waitWhat, "restart");
  EXPECT_EQ(seen[6].waitMs, 25000);
  EXPECT_EQ(seen[7].waitWhat, "");

  const ChildRunState& s = *o.engine.Find(id);
  EXPECT_EQ(s.resultCode, 45);
  EXPECT_EQ(s.advice, "Update it again.");
  EXPECT_EQ(s.stage, RunStage::ReadBack);
}

TEST(ChildRuns, ResultCodesAndTheAdviceOfRunsWithoutOne) {
  struct Case {
    std::string script;
    std::optional<int> code;
    RunStage stage;
    std::string adviceHas;
  };
  const std::string transfer = Event("\"event\":\"start\",\"attempt\":1") + "; " +
                               Event("\"event\":\"notification\",\"code\":26,\"value\":0") + "; " +
                               Event("\"event\":\"stage\",\"stage\":\"transfer\"") + "; " +
                               Event("\"event\":\"progress\",\"code\":1,\"value\":30,\"percent\":30") + "; ";
  const Case cases[] = {
      // the entry was chosen, but nothing of the image went on the line
      {Event("\"event\":\"notification\",\"code\":26,\"value\":0") + "; kill -KILL $$", std::nullopt,
       RunStage::BeforeUnit, "Nothing was written"},
      // died while the image was being sent
      {transfer + "kill -KILL $$", std::nullopt, RunStage::Transfer, "may be incomplete"},
      // died before anything reached the unit
      {Event("\"event\":\"start\",\"attempt\":1") + "; exit 3", std::nullopt, RunStage::BeforeUnit,
       "Nothing was written"},
      // a foreign exception (error code 0) with no advice of its own
      {transfer + Event("\"event\":\"result\",\"code\":10,\"value\":0,\"success\":false,\"error_code\":0,"
                        "\"text\":\"Fatal\",\"exit_status\":1"),
       cForeignFailureCode, RunStage::Transfer, "may be incomplete"},
      {Event("\"event\":\"result\",\"code\":0,\"value\":0,\"success\":true,\"error_code\":null,"
             "\"text\":\"Done\",\"exit_status\":0,\"stage\":\"read-back\",\"advice\":\"All done.\""),
       0, RunStage::ReadBack, "All done."},
  };
  for (const Case& c : cases) {
    Owner o;
    const long long id = o.engine.Start("ttyA", Script(c.script));
    o.UntilEnded(id);
    const ChildRunState& s = *o.engine.Find(id);
    EXPECT_EQ(s.resultCode, c.code) << c.script;
    EXPECT_EQ(s.stage, c.stage) << c.script;
    EXPECT_NE(s.advice.find(c.adviceHas), std::string::npos) << c.script << "\n" << s.advice;
    EXPECT_FALSE(s.wait.has_value());
  }
}

// The real command line sets up its Ctrl-C handling only after it started; until its first event a
// SIGINT would kill it without a result. The engine holds a cancel back until then.
TEST(ChildRuns, ACancelBeforeTheFirstEventWaitsForIt) {
  Owner o;
  const std::string cancelled =
      Event("\"event\":\"result\",\"code\":10,\"value\":20,\"text\":\"Process cancelled!\",\"exit_status\":20");
  const long long id =
      o.engine.Start("ttyA", Script("sleep 0.3; trap '" + std::string("cancelled=1") + "' INT; " +
                                    Event("\"event\":\"start\",\"text\":null") +
                                    "; while [ -z \"$cancelled\" ]; do sleep 0.05; done; " + cancelled + "; exit 20"));
  o.engine.Cancel(id); // before the script's handler is in place
  o.UntilEnded(id);
  const ChildRunState& s = *o.engine.Find(id);
  EXPECT_EQ(s.exitStatus, 20);
  EXPECT_EQ(s.resultText, "Process cancelled!");
}

// After its result a run is winding down with its handlers gone: a cancel then is not sent.
TEST(ChildRuns, ARunThatReportedItsResultIsNotInterrupted) {
  Owner o;
  const long long id = o.engine.Start(
      "ttyA", Script(Event("\"event\":\"result\",\"code\":0,\"value\":0,\"text\":\"Done!\",\"exit_status\":0") +
                     "; trap '' INT; sleep 0.3; trap - INT; sleep 0.2; exit 0"));
  o.UntilFirstEvent(id);
  o.engine.CancelAll();
  o.UntilEnded(id);
  EXPECT_EQ(o.engine.Find(id)->exitStatus, 0);
}

TEST(ChildRuns, RunsStillGoingWhenTheEngineEndsAreStopped) {
  const auto marker = std::filesystem::temp_directory_path() / ("zol-runs-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  {
    Owner o;
    const long long id =
        o.engine.Start("ttyA", Script("trap 'echo stopped > " + marker.string() + "; exit 20' INT; " +
                                      Event("\"event\":\"start\",\"text\":null") + "; while :; do sleep 0.05; done"));
    o.UntilFirstEvent(id);
  } // the engine asks the run to stop and waits for it
  std::ifstream in(marker);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "stopped");
  std::filesystem::remove(marker);
}

// A run that does not stop when asked (its cancel is stuck) does not hold the owner for ever: it is
// ended once the stop time is over (without that, this test hangs).
TEST(ChildRuns, ARunThatIgnoresTheStopIsEndedAfterTheStopTime) {
  const auto pidFile = std::filesystem::temp_directory_path() / ("zol-stuck-" + std::to_string(::getpid()));
  pid_t pid = -1;
  {
    Mailbox<ChildMessage> box;
    ChildRuns engine([&box](ChildMessage m) { box.Push(std::move(m)); }, 300ms);
    const long long id =
        engine.Start("ttyA", Script("trap '' INT; echo $$ > " + pidFile.string() + "; " +
                                    Event("\"event\":\"start\",\"text\":null") + "; while :; do sleep 0.05; done"));
    for (;;) {
      const ChildRuns::Update u = engine.Take(box.Pop());
      if (u.run == id && u.kind == ChildRuns::Update::Kind::Event) break;
    }
    std::ifstream(pidFile) >> pid;
  }
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1); // ended and reaped
  std::filesystem::remove(pidFile);
}

// A parent killed outright (no chance to wind its runs up) leaves no run behind: the child gets
// SIGTERM, which the command line takes as Ctrl-C.
TEST(ChildRuns, AChildGetsSigtermWhenItsParentIsKilled) {
  const auto marker = std::filesystem::temp_directory_path() / ("zol-orphan-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ChildRuns engine([](ChildMessage) {});
    engine.Start("ttyA", Script("trap 'echo terminated > " + marker.string() + "; exit 20' TERM; echo started > " +
                                marker.string() + ".up; while :; do sleep 0.05; done"));
    for (;;) ::pause();
  }
  const auto up = std::filesystem::path(marker.string() + ".up");
  for (int i = 0; i < 200 && !std::filesystem::exists(up); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(std::filesystem::exists(up));
  ::kill(parent, SIGKILL);
  int status = 0;
  ::waitpid(parent, &status, 0);
  for (int i = 0; i < 200 && std::filesystem::file_size(up) > 0 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(25ms);
  std::ifstream in(marker);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "terminated");
  std::filesystem::remove(marker);
  std::filesystem::remove(up);
}

} // namespace
} // namespace zol::runs
