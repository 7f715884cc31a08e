#include "gui/TerminationSignals.h"

namespace zol::gui {

// Windows asks a window program to end with messages that arrive as close events; there is nothing
// to watch here.
struct TTerminationSignals::Impl {};

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {}

TTerminationSignals::~TTerminationSignals() = default;

} // namespace zol::gui
