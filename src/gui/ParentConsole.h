#pragma once
// --help and --version of the window print to standard output. A Windows program with a window has
// no console of its own: started from a command prompt, its output would go nowhere unless it was
// redirected. UseParentConsole() makes stdout and stderr reach the prompt's console in that case; it
// changes nothing where the output already has a place (a pipe, a file, a terminal on POSIX).
namespace zol::gui {

void UseParentConsole();

} // namespace zol::gui
