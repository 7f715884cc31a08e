#pragma once
// A line trace read back for --replay: umockdev's script format ("r <ms> <data>": the device sent
// these bytes, "w <ms> <data>": the host wrote them; <ms> the time since the previous r or w line;
// bytes below 32 escaped as '^' and the byte + 64, '^' as "^`") with the updater's events as
// comment lines, of which the replay follows "# open <port>", "# close" and "# baud <n>". The
// updater ends every trace with "# end"; a trace without it was cut and is refused, as is every
// line that cannot be read back exactly.
//
// A trace comes from outside (a customer's bench): its size and its recorded times are bounded,
// and what it holds is kept compactly, one small record per line that does something and the data
// of all lines in one array, so that a trace takes about its own size in memory.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zolsim {

// The longest trace that is read (a whole WLAN update is about 0.6 MB).
constexpr std::uint64_t cMaxTraceBytes = std::uint64_t{1} << 30;
constexpr const char* cMaxTraceText = "1 GiB";
// The longest recorded time between two operations (the longest pause of a real run is under a
// minute); a longer one is refused, which also keeps every wait of the replay within reach.
constexpr std::uint32_t cMaxDelayMs = 3'600'000;

class ReplayError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One line that does something, in 16 bytes: a trace of one-byte lines, the densest there is,
// takes about three times its size.
struct ReplayOp {
  enum class Kind : std::uint8_t { Send, Expect, Open, Close, Baud };
  std::uint32_t line = 0;    // 1-based line in the trace
  std::uint32_t first = 0;   // Send, Expect: where its bytes start in ReplayScript::bytes
  std::uint32_t count = 0;   // Send, Expect: how many bytes (never 0); Baud: the baud rate
  std::uint32_t ms : 24 = 0; // Send, Expect: time since the previous Send or Expect
  Kind kind : 8 = Kind::Send;

  std::uint32_t Baud() const { return count; }
};
static_assert(sizeof(ReplayOp) == 16);
static_assert(cMaxDelayMs < (1u << 24));

struct ReplayScript {
  std::deque<ReplayOp> ops;        // a deque grows without copying what it holds
  std::vector<std::uint8_t> bytes; // the data of every Send and Expect, one after the other
  std::string result;              // the text of the "# result" line, when there is one

  // Send: what the device sends; Expect: what the host must write; nothing for the other kinds.
  std::span<const std::uint8_t> BytesOf(const ReplayOp& op) const {
    if (op.kind != ReplayOp::Kind::Send && op.kind != ReplayOp::Kind::Expect) return {};
    return {bytes.data() + op.first, op.count};
  }
};

// Reads a trace as it comes, in chunks of any size (a line may be split anywhere); a line is never
// held whole, only the few bytes of a time or an event that it needs.
class ReplayScriptParser {
public:
  // sizeHint: the size of the trace when it is known, to set aside room for its data at once.
  explicit ReplayScriptParser(std::uint64_t sizeHint = 0);

  // Takes the next chunk; throws ReplayError naming the line and what is wrong with it, or when the
  // trace grows beyond cMaxTraceBytes. False once the trace says to stop (umockdev's 'Q'): the rest
  // need not be read.
  bool Feed(std::string_view chunk);
  // The whole trace; throws ReplayError when it is empty or was cut.
  ReplayScript Finish();

private:
  enum class State : std::uint8_t { LineStart, AfterOp, Time, Data, DataEscape, Comment };

  bool Take(std::uint8_t c);
  void Keep(std::uint8_t c);
  void EndComment();
  void EndData();
  std::uint32_t Delay() const;
  std::string KeptText() const;
  [[noreturn]] void Fail(const std::string& what) const;

  ReplayScript script_;
  State state_ = State::LineStart;
  std::uint64_t fed_ = 0;
  std::uint32_t line_ = 1;     // the line being read
  std::uint32_t column_ = 0;   // of the byte being read, 1-based
  std::uint32_t lastLine_ = 0; // the last line that was not empty
  ReplayOp op_;                // the r or w line being read
  std::string text_;           // the time field or the comment being read, up to a bound
  bool textCut_ = false;       // text_ holds only the start of it
  bool ended_ = false;
  bool stopped_ = false;
};

// Parses a whole trace held in memory; throws ReplayError.
ReplayScript ParseReplayScript(std::string_view content);

} // namespace zolsim
