/*
 * Wraps an opener so that each port it gives out is a decorator around the real one: a read or
 * write goes to the inner port first, and its outcome is traced afterwards. Ports from one opener
 * share one trace, kept alive by shared ownership.
 */
#include "comm/TracedSerialPort.h"

#include <string>
#include <utility>

namespace zol {

namespace {

class TracedSerialPort final : public ISerialPort {
public:
  TracedSerialPort(SerialPortPtr inner, std::shared_ptr<LineTrace> trace)
      : inner_(std::move(inner)), trace_(std::move(trace)) {}
  ~TracedSerialPort() override {
    inner_.reset(); // closed first, so that the line shows the close after the last byte
    trace_->Event("close");
  }
  TracedSerialPort(const TracedSerialPort&) = delete;
  TracedSerialPort& operator=(const TracedSerialPort&) = delete;

  std::optional<std::size_t> WriteTimed(std::span<const std::uint8_t> data) override {
    const auto n = inner_->WriteTimed(data);
    if (!n) {
      trace_->Event("write-failed");
    } else {
      // Only the accepted bytes are traced: 10 offered with 6 written before the time-out shows 6.
      // The minimum keeps first() inside the span.
      trace_->Write(data.first(std::min(*n, data.size())));
    }
    return n;
  }

  std::optional<std::size_t> ReadTimed(std::span<std::uint8_t> buf) override {
    const auto n = inner_->ReadTimed(buf);
    if (!n) {
      trace_->Event("read-failed");
    } else {
      // Beyond the returned count the buffer holds nothing from this read.
      trace_->Read(std::span<const std::uint8_t>(buf.data(), std::min(*n, buf.size())));
    }
    return n;
  }

  bool ClearErrors() override { return inner_->ClearErrors(); }
  bool Purge() override { return inner_->Purge(); }

private:
  SerialPortPtr inner_;
  std::shared_ptr<LineTrace> trace_;
};

} // namespace

SerialOpener TracedOpener(SerialOpener inner, std::shared_ptr<LineTrace> trace) {
  return [inner = std::move(inner), trace = std::move(trace)](const std::string& name,
                                                              std::uint32_t baud) -> Result<SerialPortPtr> {
    Result<SerialPortPtr> port = inner(name, baud);
    // An error keeps its own reason; a success holding a null port becomes a failure, because the
    // wrapper dereferences its inner port unchecked.
    if (!port || !*port) {
      trace->Event("open-failed " + name);
      if (!port) return port;
      return Fail("cannot be opened");
    }
    trace->Event("open " + name);
    trace->Event("baud " + std::to_string(baud));
    // The trace is copied, not moved, so the opener can be called again.
    return SerialPortPtr(std::make_unique<TracedSerialPort>(std::move(*port), trace));
  };
}

} // namespace zol
