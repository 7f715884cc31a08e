#pragma once
// UTF-8 text for a Windows console, which takes UTF-16 (WriteConsoleW) whatever its code page is.
// The program writes its UTF-8 through std::ostream in pieces of any size, so a character may
// arrive cut in two: the cut-off start is kept until the rest comes. Bytes that are no UTF-8 are
// shown as U+FFFD; this is for the screen only (pipes and files get the bytes as they are).
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace zol::platform {

class ConsoleTextDecoder {
public:
  // The UTF-16 of what an earlier call kept followed by `bytes`; an incomplete sequence at the end
  // is kept for the next call.
  std::u16string Decode(std::string_view bytes);
  // What is still kept (a sequence that stays incomplete) as U+FFFD; empty when nothing is kept.
  std::u16string Finish();

private:
  std::string pending_;
};

// A stream buffer that hands the UTF-8 written into it to a sink as UTF-16, a line at a time as a
// terminal's output is: at each line end, when a long line fills the buffer, on flush (std::flush,
// the unit buffering of std::cerr) and on Close. A sink that fails makes the stream fail, as a
// closed pipe does.
class ConsoleStreamBuf final : public std::streambuf {
public:
  using Sink = std::function<bool(std::u16string_view)>; // false: the text could not be written
  explicit ConsoleStreamBuf(Sink sink);
  ~ConsoleStreamBuf() override;
  ConsoleStreamBuf(const ConsoleStreamBuf&) = delete;
  ConsoleStreamBuf& operator=(const ConsoleStreamBuf&) = delete;

  // Writes what is buffered, a sequence left incomplete included (as U+FFFD). Once.
  bool Close();

protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize size) override;
  int sync() override;

private:
  bool WriteBuffered();

  Sink sink_;
  ConsoleTextDecoder decoder_;
  std::string buffered_; // no put area: every write comes here, so that line ends are seen
  bool closed_ = false;
};

} // namespace zol::platform
