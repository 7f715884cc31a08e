/*
 * Turns the bytes read and written on a line, and the pauses between them, into a text script
 * passed line by line to a sink. Operation gathers neighbouring pieces of one kind into a pending
 * line, which a change of direction, a pause, an event, Rebase, Close or destruction writes out.
 * One mutex guards this state; functions ending in Locked expect it held.
 */
#include "comm/LineTrace.h"

#include <utility>

namespace zol {

namespace {

// Successive operations of one kind closer than this are one line.
constexpr auto cMergeGap = std::chrono::milliseconds(10);

void AppendEscaped(std::string& out, std::uint8_t b) {
  if (b == '^') {
    // "^^" already stands for byte 30 (30 + 64 is '^'), so the caret itself takes the next
    // character, '`'.
    out += "^`";
  } else if (b < 32) {
    out += '^';
    out += static_cast<char>(b + 64);
  } else {
    out += static_cast<char>(b);
  }
}

} // namespace

std::string EscapeScriptData(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const std::uint8_t b : bytes) AppendEscaped(out, b);
  return out;
}

std::string EscapeScriptText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) AppendEscaped(out, static_cast<std::uint8_t>(c));
  return out;
}

std::string ScriptLine(char op, std::uint64_t ms, std::span<const std::uint8_t> bytes) {
  std::string line(1, op);
  line += ' ';
  line += std::to_string(ms);
  line += ' ';
  line += EscapeScriptData(bytes);
  line += '\n';
  return line;
}

std::string CommentLine(std::string_view text) { return "# " + EscapeScriptText(text) + "\n"; }

LineTrace::LineTrace(std::unique_ptr<ITraceSink> sink, std::string path, Now now)
    : sink_(std::move(sink)), path_(std::move(path)), now_(std::move(now)) {
  lastOp_ = now_();
  std::lock_guard lock(mutex_);
  PutLocked(CommentLine(cTraceFirstLine));
}

LineTrace::~LineTrace() {
  std::lock_guard lock(mutex_);
  FlushPendingLocked();
}

void LineTrace::Read(std::span<const std::uint8_t> bytes) { Operation('r', bytes); }

void LineTrace::Write(std::span<const std::uint8_t> bytes) { Operation('w', bytes); }

void LineTrace::Operation(char op, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  if (closed_) return;
  const auto now = now_();
  // The gap counts from the latest piece, not the first: reads at 100, 106 and 113 ms share one
  // line.
  if (pendingOp_ != op || now - lastOp_ >= cMergeGap) {
    FlushPendingLocked();
    pendingOp_ = op;
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastOp_).count();
    pendingMs_ = gap < 0 ? 0 : static_cast<std::uint64_t>(gap);
  }
  pendingBytes_.insert(pendingBytes_.end(), bytes.begin(), bytes.end());
  lastOp_ = now;
}

void LineTrace::Event(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // Flushed first, so the comment follows the bytes that came before it.
  FlushPendingLocked();
  PutLocked(CommentLine(text));
}

void LineTrace::Rebase() {
  std::lock_guard lock(mutex_);
  FlushPendingLocked();
  // The next line's pause counts from here, leaving out the time before.
  lastOp_ = now_();
}

void LineTrace::Close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  FlushPendingLocked();
  PutLocked(CommentLine(cTraceLastLine));
  closed_ = true;
}

bool LineTrace::Complete() const {
  std::lock_guard lock(mutex_);
  return complete_;
}

void LineTrace::FlushPendingLocked() {
  if (pendingOp_ == 0) return;
  PutLocked(ScriptLine(pendingOp_, pendingMs_, pendingBytes_));
  pendingOp_ = 0;
  pendingBytes_.clear();
}

void LineTrace::PutLocked(const std::string& line) {
  // A failed append only clears complete_; later lines are still tried.
  if (sink_ && !sink_->Append(line)) complete_ = false;
}

} // namespace zol
