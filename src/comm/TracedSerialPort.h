#pragma once
// The worker's ports with a line trace: every byte read and written goes into the trace, and so do
// the opens (with the port and its baud), closes and failed calls. The port itself behaves exactly
// as the one it wraps.
#include <memory>

#include "comm/LineTrace.h"
#include "comm/SerialPort.h"

namespace zol {

// An opener that opens through inner and traces what happens on the ports it gives out.
SerialOpener TracedOpener(SerialOpener inner, std::shared_ptr<LineTrace> trace);

} // namespace zol
