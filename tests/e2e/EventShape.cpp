/*
 * Reduces a run's JSON events to short strings, so that a test can compare the order of a whole
 * run with a fixed list, however many progress events it had.
 */
#include "e2e/EventShape.h"

namespace zol::test {

std::vector<std::string> EventShape(const std::vector<nlohmann::json>& events) {
  std::vector<std::string> shape;
  for (const auto& e : events) {
    // An event without this key gives an empty item, which stays in the shape and so shows up as a
    // mismatch. An element that is no JSON object makes value() throw.
    const std::string kind = e.value("event", "");
    std::string item = kind == "notification" ? std::to_string(e.value("code", -1))
                       : kind == "wait"       ? "wait:" + e.value("what", "")
                       : kind == "stage"      ? "stage:" + e.value("stage", "")
                                              : kind;
    if (item == "progress" || item == "100") item = "transfer";
    // Merges neighbours only: progress, 100, progress gives one item, but a stage event between
    // two stretches leaves one on each side of it, as around "stage:transfer" below.
    if (item == "transfer" && !shape.empty() && shape.back() == "transfer") continue;
    shape.push_back(item);
  }
  return shape;
}

const std::vector<std::string>& WlanUpdateShape() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<std::string> shape = {"start",
                                                 "wait:start",
                                                 "20",
                                                 "21",
                                                 "25",
                                                 "22",
                                                 "23",
                                                 "20",
                                                 "21",
                                                 "23",
                                                 "22",
                                                 "27",
                                                 "26",
                                                 "transfer",
                                                 "stage:transfer",
                                                 "transfer",
                                                 "stage:read-back",
                                                 "wait:restart",
                                                 "20",
                                                 "21",
                                                 "result"};
  return shape;
}

} // namespace zol::test
