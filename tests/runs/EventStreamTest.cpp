// The event stream behind --json: the kinds of event objects and their fields, and one object a
// line whatever bytes a text holds.
#include "runs/EventStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "comm/Notifications.h"

namespace zol::runs {
namespace {

using nlohmann::json;

// Builds event objects with fixed arguments and checks the JSON that comes out, field by field or
// as a whole object. The time stamp is passed in by the caller, so the results do not depend on
// the clock. The event functions only return an object; the last test hands two of them to an
// EventWriter and parses the first line again, which covers the step from object to text.
TEST(EventStream, EventKindsAndFields) {
  const std::string t = "2026-01-02T03:04:05.006+00:00";
  const json progress = NotificationEvent("p", cNT_PROGRESS, 42, "Progress 42%", t);
  // Compares the whole object, so a field too many fails as well as one missing; key order does
  // not matter.
  EXPECT_EQ(progress, json::parse(R"({"schema":"zol-ke-update-events/1","event":"progress","time":")" + t +
                                  R"(","port":"p","code":1,"name":"progress","value":42,"percent":42,
                                  "text":"Progress 42%"})"));
  EXPECT_EQ(NotificationEvent("p", cNT_REPEAT, 0, "r", t)["event"], "repeat");
  const json text = NotificationEvent("p", cNT_TEXT, 0, std::nullopt, t); // an empty slot shows nothing
  EXPECT_EQ(text["event"], "notification");
  EXPECT_EQ(text["name"], "text");
  EXPECT_TRUE(text["text"].is_null());

  const json ok = ResultEvent("p", cNT_DONE, 0, "done", 0, RunStage::ReadBack, "all done.", t);
  EXPECT_EQ(ok["success"], true);
  // Success gives null here, not 0.
  EXPECT_TRUE(ok["error_code"].is_null());
  EXPECT_EQ(ok["stage"], "read-back");
  EXPECT_EQ(ok["advice"], "all done.");
  const json failed = ResultEvent("p", cNT_ERROR, 47, "no", 47, RunStage::BeforeUnit, "none.", t);
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(failed["error_code"], 47);
  EXPECT_EQ(failed["exit_status"], 47);
  EXPECT_EQ(failed["stage"], "before-unit");

  const json repeat = RepeatEvent("p", 0, "r", 3, t);
  EXPECT_EQ(repeat["event"], "repeat");
  EXPECT_EQ(repeat["attempt"], 3);
  EXPECT_EQ(repeat["hint"], runs::RepeatHint(3));
  // Whole seconds stay integers; the repeat pause is fractional.
  const json pause = WaitEvent("p", WaitKind::Repeat, std::chrono::milliseconds(1500), t);
  EXPECT_EQ(pause["event"], "wait");
  EXPECT_EQ(pause["what"], "repeat");
  // 1500 ms is 1.5 s, which a double holds exactly, so plain equality is enough.
  EXPECT_EQ(pause["seconds"].get<double>(), 1.5);
  EXPECT_EQ(pause["text"], "Waiting before the next attempt");
  const json restart = WaitEvent("p", WaitKind::Restart, std::chrono::seconds(25), t);
  // The type needs its own check, since the JSON library also counts 25.0 as equal to 25.
  EXPECT_TRUE(restart["seconds"].is_number_integer());
  EXPECT_EQ(restart["seconds"], 25);

  const json start = StartEvent({"p", "update", 0, 2, "Start"}, t);
  EXPECT_EQ(start["event"], "start");
  EXPECT_EQ(start["attempt"], 2);
  for (const json& e : {progress, text, ok, start, repeat, pause}) EXPECT_EQ(e["schema"], cEventSchema);
}

// The typed event the run read from a notification rides along in the same object, the pair and
// its text unchanged; a notification without one has no "fact".
TEST(EventStream, NotificationsCarryTheirTypedEvent) {
  const json entry =
      NotificationEvent("p", cNT_UPDATE, 0, "Update WLAN", "t", EntryChosen{1, "WLAN ZOL610W2D", "1.04"});
  EXPECT_EQ(entry["code"], cNT_UPDATE);
  EXPECT_EQ(entry["text"], "Update WLAN");
  EXPECT_EQ(entry["fact"], json::parse(R"({"kind":"entry","index":1,"name":"WLAN ZOL610W2D","version":"1.04"})"));
  const json repeat = RepeatEvent("p", 4, "r", 2, "t", RepeatAsked{4});
  // The hint follows the attempt, 2, and not the notification's value, 4.
  EXPECT_EQ(repeat["hint"], runs::RepeatHint(2));
  EXPECT_EQ(repeat["fact"], json::parse(R"({"kind":"repeat","cmd":4})"));
  // The key must be absent, not null, unlike "text", which stays in the object as null when there
  // is none.
  EXPECT_FALSE(NotificationEvent("p", cNT_TEXT, 0, "dump", "t").contains("fact"));
}

TEST(EventStream, WriterPutsOneObjectPerLineEvenForBadUtf8) {
  std::ostringstream out;
  EventWriter writer(out);
  // 0xFF and 0xFE never occur in UTF-8, and the library's default dump throws on them. The newline
  // inside the text must leave as an escape, or it would split the object.
  writer.Write(NotificationEvent("p", cNT_TEXT, 0, std::string("dump \xff\xfe\nend"), "t"));
  writer.Write(NotificationEvent("p", cNT_CLASS, 1, "c", "t"));
  const std::string s = out.str();
  // Two objects give two line ends; a raw newline from the text would make three.
  ASSERT_EQ(std::count(s.begin(), s.end(), '\n'), 2);
  const json first = json::parse(s.substr(0, s.find('\n')));
  // Only the five characters before the bad bytes are compared, so what stands in for those bytes
  // is left open.
  EXPECT_EQ(first["text"].get<std::string>().substr(0, 5), "dump ");
}

} // namespace
} // namespace zol::runs
