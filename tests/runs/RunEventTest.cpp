// The typed events as the event stream carries them ("fact"): every kind goes over and comes back
// the same, versions as "major.minor", and a fact that is damaged or unknown gives no event.
#include "runs/RunEvent.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zol::runs {
namespace {

using nlohmann::json;

TEST(Facts, EveryKindComesBackAsItWent) {
  const std::vector<WorkerEvent> events = {
      LoggerClassRead{26135},
      LoggerVersionRead{0x0200},
      UnitClassRead{26153},
      UnitPlatformRead{18},
      UnitPrintRead{31},
      FirmwareClassRead{26153},
      FirmwareVersionRead{0x0103},
      EntryChosen{1, "WLAN ZOL610W2D", "1.04"},
      VersionReadBack{0xFF0A},
      ProgressMade{42},
      RepeatAsked{3},
      RunFinished{10, 47},
  };
  for (const auto& event : events) {
    const json fact = FactJson(event);
    SCOPED_TRACE(fact.dump());
    EXPECT_EQ(FactFromJson(fact), event);
    // As a line of the stream, beside the pair it came from.
    const RunEvent parsed = ParseRunEvent(json{
        {"schema", "zol-ke-update-events/1"}, {"event", "notification"}, {"code", 21}, {"value", 1}, {"fact", fact}}
                                              .dump());
    EXPECT_EQ(parsed.fact, event);
  }
  EXPECT_EQ(FactJson(EntryChosen{1, "WLAN ZOL610W2D", "1.04"}),
            json::parse(R"({"kind":"entry","index":1,"name":"WLAN ZOL610W2D","version":"1.04"})"));
  EXPECT_EQ(FactJson(FirmwareVersionRead{0x0103}), json::parse(R"({"kind":"firmware_version","version":"1.03"})"));
  EXPECT_EQ(FactJson(VersionReadBack{0x0A64}), json::parse(R"({"kind":"version_read_back","version":"10.100"})"));
}

TEST(Facts, DamagedOrUnknownFactsGiveNoEvent) {
  const char* const facts[] = {
      R"("entry")",
      R"({"class":26135})",
      R"({"kind":"weather","class":1})",
      R"({"kind":"logger_class"})",
      R"({"kind":"logger_class","class":"26135"})",
      R"({"kind":"logger_class","class":65536})",
      R"({"kind":"unit_print","print":-1})",
      R"({"kind":"logger_version","version":"1.4"})",
      R"({"kind":"logger_version","version":"1.256"})",
      R"({"kind":"logger_version","version":".04"})",
      R"({"kind":"logger_version","version":"1.04x"})",
      R"({"kind":"logger_version","version":260})",
      R"({"kind":"entry","index":1,"version":"1.04"})",
      R"({"kind":"entry","name":"WLAN","version":"1.04"})",
      R"({"kind":"progress","percent":4.5})",
      R"({"kind":"finished","code":0})",
  };
  for (const char* fact : facts) EXPECT_EQ(FactFromJson(json::parse(fact)), std::nullopt) << fact;
  // A line without one, or with a damaged one, is still its event.
  const RunEvent plain = ParseRunEvent(R"({"event":"notification","code":20,"value":26135,"fact":{"kind":"x"}})");
  EXPECT_EQ(plain.kind, RunEvent::Kind::Notification);
  EXPECT_EQ(plain.code, 20);
  EXPECT_EQ(plain.fact, std::nullopt);
}

} // namespace
} // namespace zol::runs
