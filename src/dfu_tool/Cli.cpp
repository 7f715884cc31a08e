/*
 * Carries out one programming job from checked options: it sets up logging and tracing, switches
 * the logger to transparent mode if asked, sends the DFU package over the serial port and turns
 * the outcome into 0 or 1. The hand-over talks to the logger at 9600 baud and closes the port
 * again, because the transfer then opens the same one at 57600. Progress goes from the transport's
 * callback through update_progress to global_bar, which is filled only while a ProgressScope
 * lives.
 */
#include "dfu_tool/Cli.h"

#include "dfu_tool/Console.h"
#include "dfu_tool/DfuRunner.h"
#include "dfu_tool/Interrupt.h"
#include "dfu_tool/LineTrace.h"
#include "dfu_tool/Log.h"
#include "dfu_tool/SerialDfuTransport.h"
#include "dfu_tool/SerialPort.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zoldfu {

std::unique_ptr<ProgressBar> global_bar;

namespace {

constexpr std::uint32_t cToolBaudRate = 57600;
constexpr std::uint32_t cLoggerBaudRate = 9600;

// Logger command 2 (transparent mode, 0x30) and the logger's confirmation; the last byte of each
// frame is the CRC-8/MAXIM of the seven before it.
constexpr std::array<std::uint8_t, 8> cTransparentRequest = {0x82, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 8> cTransparentAnswer = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7A};

// Ends the progress display whichever way the run leaves.
class ProgressScope {
public:
  ProgressScope(std::uint64_t total, bool terminal) {
    global_bar = std::make_unique<ProgressBar>(total, terminal);
    global_bar->Start();
  }
  // Runs before do_serial prints its closing line and, when a transfer throws, before cli prints
  // the error, so the bar is finished ahead of either text.
  ~ProgressScope() {
    if (global_bar) {
      global_bar->Finish();
    }
    global_bar.reset();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

} // namespace

bool check_zol(bool value) { return !value; }

std::string VersionLine() {
  // With the present constants this gives "dfu v0.4-dev based on secure dfu host version 5.0.0".
  return fmt::format("dfu v{} based on secure dfu host version {}", VERSION, cReferenceHostVersion);
}

bool print_version(bool value) {
  if (value) {
    PrintLine(VersionLine());
  }
  return value;
}

bool init_msp(const std::string& port) {
  std::array<std::uint8_t, 8> answer{};
  std::size_t received = 0;
  {
    // Lives in this inner block so that the port is closed on leaving it, before do_serial opens
    // the same device.
    std::unique_ptr<SerialPort> serial;
    try {
      serial = OpenTracedSerialPort(SerialSettings{port, cLoggerBaudRate, false});
    } catch (const SerialError& e) {
      // Not a failure of the run: it leaves the tool as an unhandled error.
      throw std::runtime_error("Serial port " + port + " could not be opened for the hand-over: " + e.what());
    }
    try {
      serial->Write(cTransparentRequest);
      received = serial->Read(answer, std::chrono::seconds(1));
    } catch (const SerialError& e) {
      Log().debug("Transparent mode request failed: {}", e.what());
      return false;
    }
  }
  // A short read fails on the count alone; bytes that never arrived are still zero in the buffer.
  return received == answer.size() && answer == cTransparentAnswer;
}

void update_progress(std::uint64_t progress) {
  if (!global_bar) {
    return;
  }
  global_bar->Update(progress);
}

void do_serial(const std::filesystem::path& package, const std::string& port, std::optional<std::int64_t> connectDelay,
               std::optional<bool> flowControl, std::optional<std::uint16_t> prn, std::optional<std::uint32_t> baudRate,
               std::optional<bool> ping) {
  Log().info("Using board at serial port: {}", port);
  TransportSettings settings;
  settings.port = port;
  // value_or replaces only a missing value: the explicit false that cli passes stays false.
  settings.flowControl = flowControl.value_or(true);
  settings.prn = prn.value_or(0);
  settings.baudRate = baudRate.value_or(115200);
  settings.pingOnOpen = ping.value_or(false);
  SerialDfuTransport transport(settings, OpenTracedSerialPort);
  transport.RegisterCallback(SerialDfuTransport::Event::Progress, [](std::uint64_t bytes) { update_progress(bytes); });

  DfuRunner runner(package, transport, connectDelay);
  PrintLine("Start programming.");
  // The bar is shown only when info messages are suppressed; otherwise log lines and bar would mix
  // on the console. Without a bar the callback still fires and update_progress ignores it.
  if (Log().level() > spdlog::level::info) {
    const std::uint64_t total = runner.TotalSize();
    ProgressScope progress(total, StdoutIsTerminal());
    runner.SendImages();
  } else {
    runner.SendImages();
  }
  PrintLine("Device programmed.");
}

int cli(const CliOptions& options) {
  ConfigureLogging(LevelForVerbosity(options.verbose), options.output);
  // Unlike the log file, a trace that cannot be opened or written never ends the run (LineTrace.h).
  struct TraceScope {
    // Stops the trace on each way out, including the exception that init_msp throws for a port it
    // cannot open, which no handler here catches.
    ~TraceScope() { StopLineTrace(); }
  } traceScope;
  if (options.trace) {
    StartLineTrace(*options.trace);
  }
  try {
    if (options.msp && !init_msp(options.port)) {
      PrintLine("Error: could not set msp into transparent mode");
      return 1;
    }
  } catch (const Interrupted& e) {
    PrintLine(std::string("Error: ") + e.what());
    return 1;
  }
  try {
    do_serial(options.package, options.port, options.connectDelay, false, std::nullopt, cToolBaudRate, true);
  } catch (const std::exception& e) {
    PrintLine(std::string("Error: ") + e.what());
    return 1;
  } catch (...) {
    PrintLine("Error: unknown failure");
    return 1;
  }
  return 0;
}

} // namespace zoldfu
