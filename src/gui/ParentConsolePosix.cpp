// POSIX programs always have their standard output where the caller put it.
#include "gui/ParentConsole.h"

namespace zol::gui {

void UseParentConsole() {}

} // namespace zol::gui
