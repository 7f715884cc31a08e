/*
 * Decodes a trace with a state machine that takes one byte at a time, so a chunk may end anywhere
 * in a line. Feed passes each byte to Take, which appends decoded data straight to script_.bytes
 * and collects times and comments in text_. The newline completes a line: EndData or EndComment
 * then appends its operation, which keeps ops in file order. Finish decides whether the trace was
 * complete and moves the script out, so a parser serves for one trace.
 */
#include "sim/ReplayScript.h"

#include "sim/Printable.h"

#include <algorithm>
#include <charconv>

namespace zolsim {

namespace {

// What is kept of a time field or an event's text: more than any event the replay follows needs.
constexpr std::size_t cKeptText = 1024;

std::string At(std::uint32_t line, const std::string& what) {
  return "trace line " + std::to_string(line) + ": " + what;
}

} // namespace

ReplayScriptParser::ReplayScriptParser(std::uint64_t sizeHint) {
  // The data of a trace is never larger than the trace: its size up front, and no copy on growth.
  script_.bytes.reserve(static_cast<std::size_t>(std::min(sizeHint, cMaxTraceBytes)));
}

bool ReplayScriptParser::Feed(std::string_view chunk) {
  if (stopped_) return false;
  // Comparing with the room left cannot wrap, because fed_ grows only after this check and so
  // stays at or below cMaxTraceBytes. The same bound keeps offsets into bytes within 32 bits.
  if (chunk.size() > cMaxTraceBytes - fed_)
    throw ReplayError(std::string("the trace is larger than ") + cMaxTraceText + " (" + std::to_string(cMaxTraceBytes) +
                      " bytes), the most that is read");
  fed_ += chunk.size();
  for (const char c : chunk) {
    if (!Take(static_cast<std::uint8_t>(c))) return false;
  }
  return true;
}

bool ReplayScriptParser::Take(std::uint8_t c) {
  ++column_;
  // A newline is handled ahead of the other rules because it ends the line or is an error in every
  // state. Fail does not return, so the cases that end in it need no break.
  if (c == '\n') {
    switch (state_) {
    case State::LineStart:
      break;
    case State::AfterOp:
      Fail("not an r, w or # line");
    case State::Time:
      Fail("no data field after the time");
    case State::DataEscape:
      Fail("a '^' at the end of the data");
    case State::Data:
      EndData();
      break;
    case State::Comment:
      EndComment();
      break;
    }
    ++line_;
    column_ = 0;
    state_ = State::LineStart;
    return true;
  }
  switch (state_) {
  case State::LineStart:
    // Empty lines after the end line still pass, since their newline never gets here.
    if (ended_) Fail("a line after the trace's end line");
    lastLine_ = line_;
    text_.clear();
    textCut_ = false;
    switch (c) {
    case '#':
      state_ = State::Comment;
      return true;
    case 'Q': // umockdev's "stop here"
      stopped_ = true;
      return false;
    case 'f':
      Fail("fuzz lines ('f') are not supported: every byte must match");
    case 'r':
    case 'w':
      op_ = ReplayOp{.line = line_, .kind = c == 'r' ? ReplayOp::Kind::Send : ReplayOp::Kind::Expect};
      state_ = State::AfterOp;
      return true;
    default:
      Fail("not an r, w or # line");
    }
  case State::AfterOp:
    if (c != ' ') Fail("not an r, w or # line");
    state_ = State::Time;
    return true;
  case State::Time:
    if (c != ' ') {
      Keep(c);
      return true;
    }
    op_.ms = Delay();
    // Noted before the first data byte is stored; EndData takes the growth since then as the
    // count.
    op_.first = static_cast<std::uint32_t>(script_.bytes.size());
    state_ = State::Data;
    return true;
  case State::Data:
    if (c == '^') {
      state_ = State::DataEscape;
    } else if (c < 32) {
      Fail("an unescaped control byte " + std::to_string(c) + " at column " + std::to_string(column_));
    } else {
      script_.bytes.push_back(c);
    }
    return true;
  case State::DataEscape:
    // '`' is 96, just above the range 64 to 95 of the other escapes, so the two cannot be
    // confused. "^J" gives 74 - 64 = 10, a newline.
    if (c == '`') {
      script_.bytes.push_back('^');
    } else if (c >= 64 && c < 96) {
      script_.bytes.push_back(static_cast<std::uint8_t>(c - 64));
    } else {
      Fail("no escape: '^" + Printable(std::string(1, static_cast<char>(c))) + "'");
    }
    state_ = State::Data;
    return true;
  case State::Comment:
    Keep(c);
    return true;
  }
  return true;
}

void ReplayScriptParser::Keep(std::uint8_t c) {
  if (text_.size() < cKeptText) {
    text_ += static_cast<char>(c);
  } else {
    textCut_ = true;
  }
}

std::string ReplayScriptParser::KeptText() const { return Printable(text_) + (textCut_ ? "..." : ""); }

std::uint32_t ReplayScriptParser::Delay() const {
  const bool digits =
      !text_.empty() && std::all_of(text_.begin(), text_.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) Fail("not a number of milliseconds: \"" + KeptText() + "\"");
  std::uint64_t ms = 0;
  const auto r = std::from_chars(text_.data(), text_.data() + text_.size(), ms);
  // A field of 25 digits passes the digit test but overflows 64 bits, which r.ec reports. A cut
  // field is refused because its value is not known in full. What passes fits the 24 bits of
  // ReplayOp::ms.
  if (textCut_ || r.ec != std::errc() || ms > cMaxDelayMs)
    Fail("a recorded time of " + KeptText() + " ms, more than the " + std::to_string(cMaxDelayMs) +
         " ms (one hour) that a trace may have between two operations");
  return static_cast<std::uint32_t>(ms);
}

void ReplayScriptParser::EndData() {
  op_.count = static_cast<std::uint32_t>(script_.bytes.size() - op_.first);
  // An empty data field makes no operation, so a Send or Expect has at least one byte.
  if (op_.count != 0) script_.ops.push_back(op_);
}

// "open <port>", "close", "baud <n>", "result <text>", "end"; every other comment is a note for
// people.
void ReplayScriptParser::EndComment() {
  std::string_view text = text_;
  if (text.starts_with(' ')) text.remove_prefix(1);
  const bool whole = !textCut_;
  if (whole && text == "end") {
    ended_ = true;
  } else if (whole && text == "close") {
    script_.ops.push_back({.line = line_, .kind = ReplayOp::Kind::Close});
  } else if (text.starts_with("open ")) {
    // The port's name is not stored, so a cut text does no harm here.
    script_.ops.push_back({.line = line_, .kind = ReplayOp::Kind::Open});
  } else if (text.starts_with("baud ")) {
    const std::string_view number = text.substr(5);
    std::uint64_t baud = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), baud);
    const std::string shown = Printable(number) + (textCut_ ? "..." : "");
    // The number must fill the field: "9600x" leaves r.ptr one short of the end. A cut number is
    // refused instead of being read as its first digits.
    if (!whole || number.empty() || r.ec != std::errc() || r.ptr != number.data() + number.size())
      Fail("not a number of baud: \"" + shown + "\"");
    if (baud == 0 || baud > 4'000'000) Fail("no baud rate: " + shown);
    script_.ops.push_back({.line = line_, .count = static_cast<std::uint32_t>(baud), .kind = ReplayOp::Kind::Baud});
  } else if (text.starts_with("result ")) {
    script_.result = std::string(text.substr(7));
  }
}

void ReplayScriptParser::Fail(const std::string& what) const { throw ReplayError(At(line_, what)); }

ReplayScript ReplayScriptParser::Finish() {
  if (!stopped_) {
    // Even "# end" counts only once its newline has come; until then the state is still Comment
    // and ended_ is not set.
    if (state_ != State::LineStart) Fail("the trace ends in the middle of this line: the file was cut");
    if (!ended_)
      throw ReplayError(lastLine_ == 0
                            ? std::string("the trace is empty")
                            : At(lastLine_, "the trace stops here without its end line (\"# end\"): the file was cut"));
  }
  return std::move(script_);
}

ReplayScript ParseReplayScript(std::string_view content) {
  ReplayScriptParser parser(content.size());
  // The result can be ignored: after a 'Q' line, Finish sees stopped_ and asks for no end line.
  parser.Feed(content);
  return parser.Finish();
}

} // namespace zolsim
