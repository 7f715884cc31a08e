#pragma once
// A line trace read back for --replay: umockdev's script format ("r <ms> <data>": the device sent
// these bytes, "w <ms> <data>": the host wrote them; <ms> the time since the previous r or w line;
// bytes below 32 escaped as '^' and the byte + 64, '^' as "^`") with the updater's events as
// comment lines, of which the replay follows "# open <port>", "# close" and "# baud <n>". The
// updater ends every trace with "# end"; a trace without it was cut and is refused, as is every
// line that cannot be read back exactly.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zolsim {

class ReplayError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct ReplayOp {
  enum class Kind { Send, Expect, Open, Close, Baud };
  Kind kind;
  std::size_t line = 0;            // 1-based line in the trace
  std::uint64_t ms = 0;            // Send, Expect: time since the previous Send or Expect
  std::vector<std::uint8_t> bytes; // Send: what the device sends; Expect: what the host must write
  std::uint32_t baud = 0;          // Baud
};

struct ReplayScript {
  std::vector<ReplayOp> ops;
  std::string result; // the text of the "# result" line, when there is one
};

// The bytes of a data field; throws ReplayError (without a line number) on a bad escape.
std::vector<std::uint8_t> UnescapeScriptData(std::string_view data);

// Parses a whole trace; throws ReplayError naming the line and what is wrong with it.
ReplayScript ParseReplayScript(std::string_view content);
// Reads and parses the file; throws ReplayError.
ReplayScript LoadReplayScript(const std::string& path);

} // namespace zolsim
