#pragma once
// The report lines of the command line as texts: without their "hh-nn-ss -> " stamps.
#include <cstddef>
#include <string>
#include <vector>

namespace zol::test {

using Texts = std::vector<std::string>;

// Every line must carry a stamp; one that does not comes back as "UNSTAMPED: <line>".
Texts TextsOf(const std::vector<std::string>& lines);

std::size_t CountStarting(const Texts& texts, const std::string& prefix);

} // namespace zol::test
