#include "dfu_tool/LineTrace.h"

#include "dfu_tool/Cli.h"

#include <string>
#include <utility>

namespace zoldfu {

namespace {

constexpr auto kMergeGap = std::chrono::milliseconds(10);

void appendEscaped(std::string& out, std::uint8_t b) {
  if (b == '^') {
    out += "^`";
  } else if (b < 32) {
    out += '^';
    out += static_cast<char>(b + 64);
  } else {
    out += static_cast<char>(b);
  }
}

std::string commentLine(std::string_view text) {
  std::string line = "# ";
  for (const char c : text) {
    appendEscaped(line, static_cast<std::uint8_t>(c));
  }
  line += '\n';
  return line;
}

std::unique_ptr<LineTrace> g_trace;

class TracedSerialPort final : public SerialPort {
public:
  TracedSerialPort(std::unique_ptr<SerialPort> inner, LineTrace& trace) : inner_(std::move(inner)), trace_(trace) {}
  ~TracedSerialPort() override {
    inner_.reset();
    trace_.event("close");
  }

  void write(std::span<const std::uint8_t> bytes) override {
    try {
      inner_->write(bytes);
    } catch (const SerialError&) {
      trace_.event("write-failed");
      throw;
    }
    trace_.write(bytes);
  }

  std::optional<std::uint8_t> readByte(std::chrono::milliseconds timeout) override {
    std::optional<std::uint8_t> byte;
    try {
      byte = inner_->readByte(timeout);
    } catch (const SerialError&) {
      trace_.event("read-failed");
      throw;
    }
    if (byte) {
      const std::uint8_t b = *byte;
      trace_.read(std::span<const std::uint8_t>(&b, 1));
    }
    return byte;
  }

  std::size_t read(std::span<std::uint8_t> buffer, std::chrono::milliseconds total) override {
    std::size_t n = 0;
    try {
      n = inner_->read(buffer, total);
    } catch (const SerialError&) {
      trace_.event("read-failed");
      throw;
    }
    trace_.read(buffer.first(n));
    return n;
  }

private:
  std::unique_ptr<SerialPort> inner_;
  LineTrace& trace_;
};

} // namespace

std::string escapeScriptData(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const std::uint8_t b : bytes) {
    appendEscaped(out, b);
  }
  return out;
}

LineTrace::LineTrace(OpenedTraceFile opened)
    : file_(std::move(opened.file)), created_(opened.created), lastOp_(Clock::now()) {
  if (created_) {
    file_->append(commentLine("zol-ke-update line trace 1 (umockdev script format)"));
  }
  event(std::string("zol-ble-dfu ") + VERSION);
}

LineTrace::~LineTrace() {
  try {
    flushPending();
    event("zol-ble-dfu ended");
    if (created_) {
      file_->append(commentLine("end"));
    }
  } catch (const std::exception&) {
    // The trace is incomplete; the run's own result stands.
  }
}

void LineTrace::read(std::span<const std::uint8_t> bytes) { operation('r', bytes); }

void LineTrace::write(std::span<const std::uint8_t> bytes) { operation('w', bytes); }

void LineTrace::operation(char op, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  const auto now = Clock::now();
  if (pendingOp_ != op || now - lastOp_ >= kMergeGap) {
    flushPending();
    pendingOp_ = op;
    pendingMs_ =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastOp_).count());
  }
  pendingBytes_.insert(pendingBytes_.end(), bytes.begin(), bytes.end());
  lastOp_ = now;
}

void LineTrace::event(std::string_view text) {
  flushPending();
  file_->append(commentLine(text));
}

void LineTrace::flushPending() {
  if (pendingOp_ == 0) {
    return;
  }
  std::string line(1, pendingOp_);
  line += ' ';
  line += std::to_string(pendingMs_);
  line += ' ';
  line += escapeScriptData(pendingBytes_);
  line += '\n';
  pendingOp_ = 0;
  pendingBytes_.clear();
  file_->append(line);
}

void startLineTrace(const std::string& path) { g_trace = std::make_unique<LineTrace>(openTraceFile(path)); }

void stopLineTrace() { g_trace.reset(); }

std::unique_ptr<SerialPort> openTracedSerialPort(const SerialSettings& settings) {
  if (!g_trace) {
    return openSerialPort(settings);
  }
  std::unique_ptr<SerialPort> port;
  try {
    port = openSerialPort(settings);
  } catch (const SerialError&) {
    g_trace->event("open-failed " + settings.name);
    throw;
  }
  g_trace->event("open " + settings.name);
  g_trace->event("baud " + std::to_string(settings.baudRate));
  return std::make_unique<TracedSerialPort>(std::move(port), *g_trace);
}

} // namespace zoldfu
