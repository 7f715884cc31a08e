// POSIX programs always have their standard output where the caller put it.
#include "app/ParentConsole.h"

namespace zol::app {

void UseParentConsole() {}

} // namespace zol::app
