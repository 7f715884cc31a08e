#include "dfu_tool/LineTrace.h"

#include "dfu_tool/Cli.h"
#include "dfu_tool/Log.h"

#include <string>
#include <utility>

namespace zoldfu {

namespace {

constexpr auto cMergeGap = std::chrono::milliseconds(10);

void AppendEscaped(std::string& out, std::uint8_t b) {
  if (b == '^') {
    out += "^`";
  } else if (b < 32) {
    out += '^';
    out += static_cast<char>(b + 64);
  } else {
    out += static_cast<char>(b);
  }
}

std::string CommentLine(std::string_view text) {
  std::string line = "# ";
  for (const char c : text) {
    AppendEscaped(line, static_cast<std::uint8_t>(c));
  }
  line += '\n';
  return line;
}

constexpr const char* cGoesOn = "; the tool's part of the line trace is incomplete, the run goes on without it";

std::unique_ptr<LineTrace> g_trace;

void NoteInLog(const std::string& message) { Log().error("{}", message); }

class TracedSerialPort final : public SerialPort {
public:
  TracedSerialPort(std::unique_ptr<SerialPort> inner, LineTrace& trace) : inner_(std::move(inner)), trace_(trace) {}
  ~TracedSerialPort() override {
    inner_.reset();
    trace_.Event("close");
  }

  void Write(std::span<const std::uint8_t> bytes) override {
    try {
      inner_->Write(bytes);
    } catch (const SerialError&) {
      trace_.Event("write-failed");
      throw;
    }
    trace_.Write(bytes);
  }

  std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds timeout) override {
    std::optional<std::uint8_t> byte;
    try {
      byte = inner_->ReadByte(timeout);
    } catch (const SerialError&) {
      trace_.Event("read-failed");
      throw;
    }
    if (byte) {
      const std::uint8_t b = *byte;
      trace_.Read(std::span<const std::uint8_t>(&b, 1));
    }
    return byte;
  }

  std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds total) override {
    std::size_t n = 0;
    try {
      n = inner_->Read(buffer, total);
    } catch (const SerialError&) {
      trace_.Event("read-failed");
      throw;
    }
    trace_.Read(buffer.first(n));
    return n;
  }

private:
  std::unique_ptr<SerialPort> inner_;
  LineTrace& trace_;
};

} // namespace

std::string EscapeScriptData(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const std::uint8_t b : bytes) {
    AppendEscaped(out, b);
  }
  return out;
}

LineTrace::LineTrace(OpenedTraceFile opened, IncompleteNote incomplete)
    : file_(std::move(opened.file)), incomplete_(std::move(incomplete)), created_(opened.created),
      lastOp_(Clock::now()) {
  if (created_) {
    Put(CommentLine("zol-ke-update line trace 1 (umockdev script format)"));
  }
  Event(std::string("zol-ble-dfu ") + VERSION);
}

LineTrace::~LineTrace() {
  FlushPending();
  Event("zol-ble-dfu ended");
  if (created_) {
    Put(CommentLine("end"));
  }
}

void LineTrace::Put(std::string_view lines) noexcept {
  if (!file_) {
    return;
  }
  std::string failure;
  try {
    file_->Append(lines);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  file_.reset(); // the trace ends here: what was written stays, nothing more is added
  try {
    incomplete_(failure + cGoesOn);
  } catch (const std::exception&) {
    // The note could not be given either; the run still goes on.
  }
}

void LineTrace::Read(std::span<const std::uint8_t> bytes) { Operation('r', bytes); }

void LineTrace::Write(std::span<const std::uint8_t> bytes) { Operation('w', bytes); }

void LineTrace::Operation(char op, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  const auto now = Clock::now();
  if (pendingOp_ != op || now - lastOp_ >= cMergeGap) {
    FlushPending();
    pendingOp_ = op;
    pendingMs_ =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastOp_).count());
  }
  pendingBytes_.insert(pendingBytes_.end(), bytes.begin(), bytes.end());
  lastOp_ = now;
}

void LineTrace::Event(std::string_view text) {
  FlushPending();
  Put(CommentLine(text));
}

void LineTrace::FlushPending() {
  if (pendingOp_ == 0) {
    return;
  }
  std::string line(1, pendingOp_);
  line += ' ';
  line += std::to_string(pendingMs_);
  line += ' ';
  line += EscapeScriptData(pendingBytes_);
  line += '\n';
  pendingOp_ = 0;
  pendingBytes_.clear();
  Put(line);
}

void StartLineTrace(const std::string& path) {
  OpenedTraceFile opened;
  try {
    opened = OpenTraceFile(path);
  } catch (const std::exception& e) {
    NoteInLog(e.what() + std::string(cGoesOn));
    return;
  }
  g_trace = std::make_unique<LineTrace>(std::move(opened), NoteInLog);
}

void StopLineTrace() { g_trace.reset(); }

std::unique_ptr<SerialPort> OpenTracedSerialPort(const SerialSettings& settings) {
  if (!g_trace) {
    return OpenSerialPort(settings);
  }
  std::unique_ptr<SerialPort> port;
  try {
    port = OpenSerialPort(settings);
  } catch (const SerialError&) {
    g_trace->Event("open-failed " + settings.name);
    throw;
  }
  g_trace->Event("open " + settings.name);
  g_trace->Event("baud " + std::to_string(settings.baudRate));
  return std::make_unique<TracedSerialPort>(std::move(port), *g_trace);
}

} // namespace zoldfu
