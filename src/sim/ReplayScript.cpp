#include "sim/ReplayScript.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>

namespace zolsim {

namespace {

std::string At(std::size_t line, const std::string& what) { return "trace line " + std::to_string(line) + ": " + what; }

std::uint64_t ParseCount(std::string_view text, std::size_t line, const char* what) {
  std::uint64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
    throw ReplayError(At(line, std::string("not a number of ") + what + ": \"" + std::string(text) + "\""));
  return value;
}

// "open <port>", "close", "baud <n>"; every other comment is a note for people.
void ParseComment(std::string_view text, std::size_t line, ReplayScript& script) {
  if (text == "close") {
    script.ops.push_back({ReplayOp::Kind::Close, line, 0, {}, 0});
  } else if (text.starts_with("open ")) {
    script.ops.push_back({ReplayOp::Kind::Open, line, 0, {}, 0});
  } else if (text.starts_with("baud ")) {
    const std::uint64_t baud = ParseCount(text.substr(5), line, "baud");
    if (baud == 0 || baud > 4'000'000) throw ReplayError(At(line, "no baud rate: " + std::string(text.substr(5))));
    script.ops.push_back({ReplayOp::Kind::Baud, line, 0, {}, static_cast<std::uint32_t>(baud)});
  } else if (text.starts_with("result ")) {
    script.result = std::string(text.substr(7));
  }
}

} // namespace

std::vector<std::uint8_t> UnescapeScriptData(std::string_view data) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(data[i]);
    if (c != '^') {
      if (c < 32)
        throw ReplayError("an unescaped control byte " + std::to_string(c) + " at column " + std::to_string(i + 5));
      bytes.push_back(c);
      continue;
    }
    if (i + 1 == data.size()) throw ReplayError("a '^' at the end of the data");
    const auto next = static_cast<std::uint8_t>(data[++i]);
    if (next == '`') {
      bytes.push_back('^');
    } else if (next >= 64 && next < 96) {
      bytes.push_back(static_cast<std::uint8_t>(next - 64));
    } else {
      throw ReplayError(std::string("no escape: '^") + static_cast<char>(next) + "'");
    }
  }
  return bytes;
}

ReplayScript ParseReplayScript(std::string_view content) {
  ReplayScript script;
  bool ended = false;
  bool stopped = false;
  std::size_t line = 0;
  std::size_t lastLine = 0;
  while (!content.empty()) {
    ++line;
    const std::size_t end = content.find('\n');
    if (end == std::string_view::npos)
      throw ReplayError(At(line, "the trace ends in the middle of this line: the file was cut"));
    const std::string_view text = content.substr(0, end);
    content.remove_prefix(end + 1);
    if (text.empty()) continue;
    if (ended) throw ReplayError(At(line, "a line after the trace's end line"));
    lastLine = line;
    const char op = text[0];
    if (op == '#') {
      std::string_view comment = text.substr(1);
      if (comment.starts_with(' ')) comment.remove_prefix(1);
      if (comment == "end") {
        ended = true;
        continue;
      }
      ParseComment(comment, line, script);
      continue;
    }
    if (op == 'Q') { // umockdev's "stop here"
      stopped = true;
      break;
    }
    if (op == 'f') throw ReplayError(At(line, "fuzz lines ('f') are not supported: every byte must match"));
    if ((op != 'r' && op != 'w') || text.size() < 2 || text[1] != ' ')
      throw ReplayError(At(line, "not an r, w or # line"));
    const std::string_view rest = text.substr(2);
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) throw ReplayError(At(line, "no data field after the time"));
    ReplayOp entry{op == 'r' ? ReplayOp::Kind::Send : ReplayOp::Kind::Expect,
                   line,
                   ParseCount(rest.substr(0, blank), line, "milliseconds"),
                   {},
                   0};
    try {
      entry.bytes = UnescapeScriptData(rest.substr(blank + 1));
    } catch (const ReplayError& e) {
      throw ReplayError(At(line, e.what()));
    }
    if (!entry.bytes.empty()) script.ops.push_back(std::move(entry));
  }
  if (!ended && !stopped)
    throw ReplayError(line == 0
                          ? std::string("the trace is empty")
                          : At(lastLine, "the trace stops here without its end line (\"# end\"): the file was cut"));
  return script;
}

ReplayScript LoadReplayScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReplayError("cannot open the trace " + path + ": " + std::strerror(errno));
  std::ostringstream content; // (istreambuf_iterator here makes GCC 12 warn of a null dereference)
  content << in.rdbuf();
  return ParseReplayScript(content.str());
}

} // namespace zolsim
