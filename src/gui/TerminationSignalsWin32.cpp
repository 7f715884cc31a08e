#include "gui/TerminationSignals.h"

namespace zol::gui {

// Windows asks a window program to end with messages that arrive as close events; there is nothing
// to watch here.
struct TerminationSignals::Impl {};

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {}

TerminationSignals::~TerminationSignals() = default;

} // namespace zol::gui
