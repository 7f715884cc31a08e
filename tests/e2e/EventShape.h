#pragma once
// The shape of a run's event stream, for tests that compare a whole run's events with the order the
// run must keep.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zol::test {

// "start", "wait:<what>", "stage:<stage>", notification codes ("20", ...), "repeat" and "result"
// in order; a stretch of progress events and unit texts (100) is one "transfer".
std::vector<std::string> EventShape(const std::vector<nlohmann::json>& events);

// The shape of a WLAN update that succeeds: the power-on frame's texts come before the transfer,
// the image's first block begins it.
const std::vector<std::string>& WlanUpdateShape();

} // namespace zol::test
