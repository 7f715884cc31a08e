/*
 * Strips the stamp from report lines by regular expression and counts the texts that begin with a
 * prefix.
 */
#include "support/ReportTexts.h"

#include <algorithm>
#include <regex>

namespace zol::test {

Texts TextsOf(const std::vector<std::string>& lines) {
  static const std::regex stamped(R"(\d\d-\d\d-\d\d -> (.*))");
  Texts texts;
  for (const auto& line : lines) {
    std::smatch m;
    // The whole line must match: "12-34-56 -> Done" becomes "Done".
    texts.push_back(std::regex_match(line, m, stamped) ? std::string(m[1]) : "UNSTAMPED: " + line);
  }
  return texts;
}

std::size_t CountStarting(const Texts& texts, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(prefix); }));
}

} // namespace zol::test
