/*
 * Turns a typed run request into a child's argument list, one element per argument, leaving out
 * whatever is not set except the port.
 */
#include "runs/RunRequest.h"

#include "runs/RecordTexts.h"

namespace zol::runs {

std::vector<std::string> RunCommandLine(const std::string& program, const RunRequest& request) {
  std::vector<std::string> argv{program};
  if (request.yes) argv.push_back("--yes");
  if (request.maxRepeats) argv.insert(argv.end(), {"--max-repeats", std::to_string(*request.maxRepeats)});
  if (request.readInfoOnly) argv.push_back("--read-info-only");
  if (request.headerFile) argv.insert(argv.end(), {"--header", *request.headerFile});
  argv.insert(argv.end(), {"--port", request.port});
  if (request.json) argv.push_back("--json");
  if (request.historyFile) {
    argv.insert(argv.end(), {"--history", *request.historyFile});
    // Fields without a history file are dropped, and an empty object adds nothing; otherwise the
    // whole object travels as one argument of JSON text.
    if (request.historyFields.is_object() && !request.historyFields.empty())
      argv.insert(argv.end(), {"--history-fields", RecordTexts(request.historyFields).dump()});
  }
  if (request.optionalTrace) argv.insert(argv.end(), {"--optional-trace", *request.optionalTrace});
  if (request.keepTraces) argv.push_back("--keep-traces");
  if (request.skipUpToDate) argv.push_back("--skip-up-to-date");
  // Comes last because everything after "--" is a plain argument, even one that looks like an
  // option.
  if (!request.plain.empty()) {
    argv.push_back("--");
    argv.insert(argv.end(), request.plain.begin(), request.plain.end());
  }
  return argv;
}

} // namespace zol::runs
