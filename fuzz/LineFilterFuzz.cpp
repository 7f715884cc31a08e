// The DFU tool's output as the worker follows it: the bytes arrive in chunks, the line filter splits
// them at CR LF, and each line is either a progress line (ParseProgress, then the progress step) or a
// report line.
//
// Input: byte 0 is the chunk size (0 = all at once), the rest is the tool's output.
// Checked: the lines put back together give the input again, chunking does not change the lines,
// no line holds a CR LF, and the progress stays within 0..99.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "KeProbe.h"
#include "comm/SharedOptions.h"
#include "dfu_tool_runner/LineFilter.h"
#include "dfu_tool_runner/ParseProgress.h"

namespace {
using namespace zol;
using namespace zol::fuzz;

struct Lines {
  std::vector<std::string> complete;
  std::string flushed;
};

Lines Split(std::string_view text, std::size_t chunk) {
  Lines out;
  bool flushing = false;
  OutFilter filter([&](const std::string& line) {
    if (flushing) out.flushed = line;
    else out.complete.push_back(line);
  });
  if (chunk == 0) chunk = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += chunk) filter.Feed(text.substr(at, chunk));
  flushing = true;
  filter.Flush();
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const std::size_t chunk = in.Byte();
  const auto rest = in.Rest();
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

  const Lines whole = Split(text, 0);
  const Lines pieces = Split(text, chunk);
  Check(whole.complete == pieces.complete && whole.flushed == pieces.flushed, "chunking does not change the lines");
  std::string joined;
  for (const auto& line : whole.complete) {
    Check(line.find("\r\n") == std::string::npos, "no line holds CR LF");
    joined += line + "\r\n";
  }
  Check(whole.flushed.find("\r\n") == std::string::npos, "the flushed rest holds no CR LF");
  joined += whole.flushed;
  Check(joined == text, "the lines put back together give the input");

  for (const auto& line : whole.complete) {
    std::int32_t done = 0;
    std::int32_t total = 0;
    if (ParseProgress(line, done, total))
      Check(SplitProgressFields(line).size() == 2, "a progress line has two fields");
  }

  // The same output through the worker, as during a run of the tool.
  ResetSharedOptions();
  StepClock clock;
  WorkerEnv env;
  env.clock = &clock;
  CountingTarget target;
  KeProbe probe(target, env);
  OutFilter filter([&](const std::string& line) {
    probe.HandleLine(line);
    Check(probe.Progress() >= 0 && probe.Progress() <= 99, "the progress stays within 0..99");
  });
  probe.WithOutFilter(filter, [&] {
    const std::size_t step = chunk == 0 ? text.size() + 1 : chunk;
    for (std::size_t at = 0; at < text.size(); at += step) probe.ConsoleAppWork(text.substr(at, step));
    probe.ConsoleAppComplete();
  });
  // Every report line was appended to the report queue before its notification.
  std::size_t reportPosts = 0;
  for (const auto& n : target.All())
    if (n.code == 100) ++reportPosts;
  Check(gsReportText.Size() == reportPosts, "one queued text per report notification");
  ResetSharedOptions();
  return 0;
}
